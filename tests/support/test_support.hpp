// Helpers for tests: a fresh temporary working directory, whole-file reads and writes, master
// records and screen rows.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/master.hpp"
#include "platform/console.hpp"

namespace korva::test {

// Test fixture that runs each test in a new empty temporary directory (removed afterwards).
class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
    std::string oldCwd_;
};

void writeFile(const std::string& path, std::string_view bytes);
std::string readFile(const std::string& path);
bool fileExists(const std::string& path);

// A master record with the given fields (unused bytes 0).
MasterRecord record(std::string_view name, std::int16_t downloads, std::string_view date);
// The bytes of a master file holding these records.
std::string masterBytes(const std::vector<MasterRecord>& records);
// The records of a master file (its size must be a multiple of 22).
std::vector<MasterRecord> readMaster(const std::string& path);
void writeMaster(const std::string& path, const std::vector<MasterRecord>& records);

// One screen row as text (code page 437 bytes), trailing blanks removed.
std::string row(const Screen& s, int r);
// The whole screen, one trimmed row per line, for failure messages.
std::string dump(const Screen& s);
// Every cell (character and attribute) and the cursor, to compare two screens exactly.
std::string cellsAndCursor(const Screen& s);

// Everything that can be read from fd right now, without waiting.
std::string drain(int fd);

// Prints a record as name|downloads|date, for comparisons in tests.
std::string describe(const MasterRecord& r);
std::vector<std::string> describe(const std::vector<MasterRecord>& rs);

}  // namespace korva::test
