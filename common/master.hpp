// The master file: fixed 22-byte records, one per file of the file area, and the backup step
// that copies it before it is rewritten.
#pragma once

#include <array>
#include <cstdint>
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
    void read(MasterRecord& r);
    void write(const MasterRecord& r);
    void close() { file_.close(); }

private:
    RecordFile file_;
};

// Copies the master file at `masterPath` record by record to `backupPath`, showing
// "Backing up Master file..... " in light green and "Completed" in white.  When the master file
// cannot be opened, writes "File not found" (in the colour in effect) as a line, copies nothing
// and returns false.  A file of no records gives an empty copy.
bool copyMasterFile(Console& console, const std::string& masterPath, const std::string& backupPath);

}  // namespace korva
