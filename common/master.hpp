// The master file: fixed 22-byte records, one per file of the file area, and the backup step
// that copies it before it is rewritten.
#pragma once

#include <array>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <string>

#include "common/text.hpp"
#include "platform/console.hpp"
#include "platform/files.hpp"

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
    static MasterRecord decode(const std::uint8_t* bytes);
    // Fields read straight from the 22 bytes of a record, as decode() gives them.
    static std::int16_t downloadsIn(const std::uint8_t* bytes) {
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[13] | bytes[14] << 8));
    }
    static std::string_view uploadDateIn(const std::uint8_t* bytes) {
        return {reinterpret_cast<const char*>(bytes + 16), std::min<std::size_t>(bytes[15], 6)};
    }
};

// A master file (or one of its backup copies) opened as a file of 22-byte records.
class MasterFile {
public:
    MasterFile() : file_(kMasterRecordSize) {}
    bool tryOpen(const std::string& path) { return file_.tryOpen(path); }
    void open(const std::string& path) { file_.open(path); }
    void create(const std::string& path) { file_.create(path); }
    bool isOpen() const { return file_.isOpen(); }
    bool eof() { return file_.eof(); }
    void read(MasterRecord& r) { r = MasterRecord::decode(file_.readInPlace()); }
    void write(const MasterRecord& r);

    // Block access, for steps that go through a whole file: the whole records from the read
    // position on that one buffer holds, in place (see RecordFile::readRecords); empty at the end.
    std::span<const std::uint8_t> readBlock() { return file_.readRecords(RecordFile::kRecordBlockBytes / kMasterRecordSize); }
    // Writes a record given as its 22 bytes exactly as read() and then write() would pass it on:
    // a length byte above its text's capacity becomes the capacity.
    void writeBytes(const std::uint8_t* record) {
        std::uint8_t* out = file_.appendRecords(1);
        std::memcpy(out, record, kMasterRecordSize);
        normalize(out);
    }
    // Copies every record from the read position on to `to` in that way, a block at a time.
    void copyRestTo(MasterFile& to);
    void close() { file_.close(); }

private:
    void writeNormalized(const std::uint8_t* records, std::size_t count);
    static void normalize(std::uint8_t* r) {
        r[0] = std::min<std::uint8_t>(r[0], 12);
        r[15] = std::min<std::uint8_t>(r[15], 6);
    }
    RecordFile file_;
};

// Copies the master file at `masterPath` record by record to `backupPath`, showing
// "Backing up Master file..... " in light green and "Completed" in white.  When the master file
// cannot be opened, writes "File not found" (in the colour in effect) as a line, copies nothing
// and returns false.  A file of no records gives an empty copy.
bool copyMasterFile(Console& console, const std::string& masterPath, const std::string& backupPath);

}  // namespace korva
