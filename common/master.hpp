// The master file: fixed 22-byte records, one per file of the file area, and the backup step
// that copies it before it is rewritten.
#pragma once

#include <array>
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <cstring>
#include <span>
#include <string_view>
#include <string>

#include "common/text.hpp"
#include "platform/files.hpp"
#include "platform/lock.hpp"
#include "platform/replace.hpp"

namespace korva {

constexpr std::size_t kMasterRecordSize = 22;
constexpr const char* kDefaultMasterName = "dlmast.mas";
constexpr const char* kBulletinBackupName = "dlmast.tmp";
constexpr const char* kReportBackupName = "dlmast.bac";

// Offset 0: name length, 1-12: name, 13-14: downloads (little-endian, signed), 15: date length,
// 16-21: date YYMMDD.
struct MasterRecord {
    CountedString<12> fileName;
    std::int16_t downloads = 0;
    CountedString<6> uploadDate;

    using Bytes = std::array<std::uint8_t, kMasterRecordSize>;
    Bytes encode() const;
    // A length byte above the capacity is taken as the capacity.
    static MasterRecord decode(const std::uint8_t* b) {
        MasterRecord r;
        r.setFrom(b);
        return r;
    }
    // decode() into this record, field by field in place: the listings decode every record of
    // the file.
    void setFrom(const std::uint8_t* b) {
        fileName.setStored(b[0], reinterpret_cast<const char*>(&b[1]));
        downloads = downloadsIn(b);
        uploadDate.setStored(b[15], reinterpret_cast<const char*>(&b[16]));
    }
    // Fields read straight from the 22 bytes of a record, as decode() gives them.
    static std::int16_t downloadsIn(const std::uint8_t* bytes) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[13] | bytes[14] << 8));
    }
    static std::string_view uploadDateIn(const std::uint8_t* bytes) {
        return {reinterpret_cast<const char*>(bytes + 16), std::min<std::size_t>(bytes[15], 6)};
    }
};

// How long a run waits for the master file's lock before it gives up.
constexpr int kMasterLockWaitSeconds = 60;
// The exit status of a run that gave up waiting (a temporary failure, as sysexits names it).
constexpr int kMasterInUseExitCode = 75;

// A master file (or one of its backup copies) opened as a file of 22-byte records.
class MasterFile {
public:
    MasterFile() : file_(kMasterRecordSize) {}
    bool tryOpen(const std::string& path) { return file_.tryOpen(path); }
    void openExisting(const std::string& path) { file_.open(path); }
    // Creates the file empty at once, in place.
    void create(const std::string& path) { file_.create(path); }
    // Creates a new file at a name of the run's own (see RecordFile::createNew).
    void createNew(const std::string& path) { file_.createNew(path); }
    // Starts a new file that replaces the one at `path` whole when commit() is called; until then
    // `path` keeps its old content (see Replacement).  A replacement that is closed or destroyed
    // without commit() is removed.
    // A replacement that is to hold at most `atMostBytes` (when not 0) is given that room on disk
    // at once (see RecordFile::reserve).
    void createReplacement(const std::string& path, std::uint64_t atMostBytes = 0);
    // The size of the open file in bytes.
    std::uint64_t size() const { return file_.size(); }
    void commit();
    bool isOpen() const { return file_.isOpen(); }
    bool eof() { return file_.eof(); }
    void read(MasterRecord& r) { r.setFrom(file_.readInPlace()); }
    // The next record's 22 bytes, in place in the read buffer and valid until the next read; an
    // incomplete record is error 100, as read() gives it.
    const std::uint8_t* readInPlace() { return file_.readInPlace(); }
    void write(const MasterRecord& r);

    // Block access, for steps that go through a whole file: the whole records from the read
    // position on that one buffer holds, in place (see RecordFile::readRecords); empty at the end.
    std::span<const std::uint8_t> readBlock() { return file_.readRecords(kBlockRecords); }
    // Writes records given as their 22 bytes each exactly as read() and then write() would pass
    // them on: a length byte above its text's capacity becomes the capacity.
    void writeBytes(const std::uint8_t* records, std::size_t count = 1);
    // The same for records known to pass unchanged (see isNormal): they are written as they are.
    void writeUnchanged(const std::uint8_t* records, std::size_t count) { file_.writeRecords(records, count); }
    // Whether a record given as its 22 bytes passes into a copy unchanged: no length byte above
    // its text's capacity.
    static bool isNormal(const std::uint8_t* r) { return r[0] <= 12 && r[15] <= 6; }
    // Copies every record from the read position on to `to` in that way, a block at a time.
    void copyRestTo(MasterFile& to);
    // Whether every record from the read position on would pass into a copy unchanged (no length
    // byte above its text's capacity); reads to the end, or to the first record that would not.
    bool restIsNormal();
    void close();

private:
    // Records read at a time by readBlock(): a large file is gone through in few system calls.
    static constexpr std::size_t kBlockRecords = (1 << 20) / kMasterRecordSize;
    void writeNormalized(const std::uint8_t* records, std::size_t count);
    static void normalize(std::uint8_t* r) {
        r[0] = std::min<std::uint8_t>(r[0], 12);
        r[15] = std::min<std::uint8_t>(r[15], 6);
    }
    Replacement replacement_;  // destroyed after file_, which may still flush into it
    RecordFile file_;
};

// Checks, before a backup step changes anything, that writing the copy at `backupPath` can
// neither write through a link nor destroy the master file: ends the run with error 5 when
// `backupPath` exists as anything but a regular file (a symbolic link, a dangling one included,
// a FIFO, a directory, a device), or when it is the master file itself, by name, by another
// spelling of the name, or by a hard or symbolic link.
void checkBackupName(const std::string& masterPath, const std::string& backupPath);

// The lock file of a master file: "<path>.lock" beside the file that `masterPath` leads to.
std::string masterLockPath(const std::string& masterPath);

// Told how the steps on the master file go, for the program to show: the wait for its lock and
// the copy to its backup.  The calls come in this order: lockWaiting (about ten times a second,
// only while another run holds the lock), lockTaken (only after a wait); then copyBegun and
// copyDone.
class MasterStepObserver {
public:
    virtual ~MasterStepObserver() = default;
    // Another run holds the lock; `secondsLeft` of the wait remain.
    virtual void lockWaiting(int secondsLeft) = 0;
    // The lock was taken after a wait: the run goes on as if it had not waited.
    virtual void lockTaken() = 0;
    // The backup's file is made (or refused) and the records are about to be copied.
    virtual void copyBegun() = 0;
    // The backup is in place.
    virtual void copyDone() = 0;
};

// Takes the master file's lock for a run that rewrites it, waiting up to `waitSeconds` while
// another run holds it (the observer is told the seconds left).  After the wait the run ends
// with exit status 75 and the last line "<master path> is in use by another run", having
// changed nothing.  An empty path (standard input and output) takes no lock.
// The lock file must be a file of its own (see FileLock::acquire): neither the master file nor
// any of `filesOfTheRun` (the other files the run writes), else error 5.
void lockMasterFile(FileLock& lock, const std::string& masterPath, int waitSeconds, MasterStepObserver& steps,
                    std::initializer_list<std::string> filesOfTheRun = {});

// Copies the master file at `masterPath` record by record (a block of records at a time, see
// MasterFile::copyRestTo) to `backupPath`, telling the observer when the copy begins and when it
// is done.  When the master file cannot be opened, copies nothing, tells the observer nothing
// and returns false.  A master file that ends in an incomplete record ends the run with error 100
// after copyBegun, before the copy is begun.  The copy replaces `backupPath` whole (see
// Replacement).  A file of no records gives an empty copy.
//
// When the copy would hold the master file's own bytes (a regular file whose records all pass
// unchanged) no copy is written: `backupPath` becomes another hard link to the master file, which
// is as good as a copy because the master file is only ever replaced by a new file, never written
// in place.  Where the file system refuses the link, the copy is written.
bool copyMasterFile(const std::string& masterPath, const std::string& backupPath, MasterStepObserver& steps);

}  // namespace korva

#include <vector>

namespace korva {

// The records of a master file's bytes, in file order; a trailing part shorter than a record is
// not one and is left out (the caller decides whether such a file is usable).
std::vector<MasterRecord> decodeMasterRecords(std::span<const std::uint8_t> bytes);

}  // namespace korva
