/*
 * Gives tests a private working directory, raw file access, and text forms of records and screens
 * that can be compared with plain string equality. The fixture's directory becomes the process's
 * current directory, so relative paths in a test resolve inside it. The master file helpers build
 * on the raw ones: records are encoded into one byte string and written whole, then read back
 * whole and decoded in fixed-size steps.
 */
#include "support/test_support.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <unistd.h>

namespace korva::test {

void TempDirTest::SetUp() {
    char tmpl[] = "/tmp/korva-test-XXXXXX";
    // mkdtemp replaces the X characters in place, so the template has to be a writable array and
    // not a string literal.
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
}

void TempDirTest::TearDown() {
    // Leave the directory before deleting it, so the process does not stay in a removed one.
    std::filesystem::current_path(oldCwd_);
    std::error_code ec;
    // Give back permissions a test may have taken away, then remove everything.
    for (auto& e : std::filesystem::recursive_directory_iterator(dir_, ec))
        std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ec);
    std::filesystem::remove_all(dir_, ec);
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

MasterRecord record(std::string_view name, std::int16_t downloads, std::string_view date) {
    MasterRecord r;
    r.fileName = name;
    r.downloads = downloads;
    r.uploadDate = date;
    return r;
}

std::string masterBytes(const std::vector<MasterRecord>& records) {
    std::string out;
    for (const auto& r : records) {
        auto b = r.encode();
        out.append(reinterpret_cast<const char*>(b.data()), b.size());
    }
    return out;
}

std::vector<MasterRecord> readMaster(const std::string& path) {
    std::string bytes = readFile(path);
    // EXPECT only records the failure, and the loop below then skips a partial tail: 50 bytes give
    // two 22-byte records and leave 6 unread.
    EXPECT_EQ(bytes.size() % kMasterRecordSize, 0u) << path;
    std::vector<MasterRecord> out;
    for (std::size_t i = 0; i + kMasterRecordSize <= bytes.size(); i += kMasterRecordSize)
        out.push_back(MasterRecord::decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + i)));
    return out;
}

void writeMaster(const std::string& path, const std::vector<MasterRecord>& records) {
    writeFile(path, masterBytes(records));
}

std::string row(const Screen& s, int r) {
    std::string t = s.rowText(r);
    // On an all-blank row the search returns npos, and npos + 1 wraps to 0, so the whole text is
    // erased.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

std::string dump(const Screen& s) {
    std::string out;
    for (int r = 1; r <= kScreenRows; ++r) out += std::to_string(r) + ": " + row(s, r) + "\n";
    return out;
}

std::string cellsAndCursor(const Screen& s) {
    std::string out;
    for (int r = 1; r <= kScreenRows; ++r)
        for (int c = 1; c <= kScreenCols; ++c)
            out += {static_cast<char>(s.cell(r, c).ch), static_cast<char>(s.cell(r, c).attr)};
    return out + std::to_string(s.cursorRow()) + "," + std::to_string(s.cursorCol());
}

std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The zero timeout makes poll return at once. Asking before each read keeps a blocking
        // descriptor from stalling the test once its data is used up.
        if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string describe(const MasterRecord& r) {
    return r.fileName.str() + "|" + std::to_string(r.downloads) + "|" + r.uploadDate.str();
}

std::vector<std::string> describe(const std::vector<MasterRecord>& rs) {
    std::vector<std::string> out;
    for (const auto& r : rs) out.push_back(describe(r));
    return out;
}

}  // namespace korva::test
