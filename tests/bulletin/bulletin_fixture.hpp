// A whole run of the bulletin generator on the memory console, in a fresh working directory,
// with a fixed date, for the program tests.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/bulletin.hpp"
#include "platform/clock.hpp"
#include "platform/console.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace korva::test {

// A korva.cfg naming dlmast.mas, dl.txt and bulletin.ans.
inline std::string configText(std::string_view title = "Harbour Light BBS", std::string_view master = "dlmast.mas",
                              std::string_view minDownloads = "0") {
    return std::string(title) + "\r\n" + std::string(master) + "\r\ndl.txt\r\nbulletin.ans\r\n" +
           std::string(minDownloads) + "\r\n";
}

// A download-list line as the log converter writes it: kind, caller, date, time, file name
// with its blank, the constant tail, padded to 64 characters.
inline std::string listLine(std::string_view kind, std::string_view file, std::string_view date = "03-15-1991",
                            std::string_view caller = "FIRST LAST ") {
    std::string line = std::string(kind) + "," + std::string(caller) + "," + std::string(date) + ",14:22," +
                       std::string(file) + (file.size() < 12 ? " " : "") + ",y, 0 , 227";
    if (line.size() > 64) line.resize(64);
    line.resize(64, ' ');
    return line + "\r\n";
}

// A name padded with blanks to 12 characters, as the download list yields it.
inline std::string padded(std::string_view name) {
    std::string s(name);
    s.resize(12, ' ');
    return s;
}

// A DIR file line: the name in columns 1-12, size and a mark in 13-23, the date MM-DD-YY in
// 24-31, then a description.
inline std::string dirLine(std::string_view name, std::string_view date = "03-15-91",
                           std::string_view description = " A file") {
    return padded(name) + "  12345 A  " + std::string(date) + std::string(description) + "\r\n";
}

class BulletinTest : public TempDirTest {
protected:
    int run(std::vector<std::string> args = {}, std::string_view keys = {}) {
        con = newConsole();
        con->pushKeys(keys);
        clock = std::make_unique<FixedClock>(date);
        program = std::make_unique<Bulletin>(*con, *clock, std::move(args));
        ::testing::internal::CaptureStderr();
        const int code = runProgram(
            *con, [this] { program->run(); }, "bulletin");
        errors = ::testing::internal::GetCapturedStderr();
        return code;
    }
    void writeConfig(std::string_view text = configText()) { writeFile("korva.cfg", text); }
    // The console of the next run; a test that watches the screen as it changes gives its own.
    virtual std::unique_ptr<MemoryConsole> newConsole() { return std::make_unique<MemoryConsole>(); }

    const Screen& screen() const { return con->screen(); }
    std::string rowAt(int r) const { return row(con->screen(), r); }
    std::uint8_t attrAt(int r, int c) const { return con->screen().cell(r, c).attr; }
    int fgAt(int r, int c) const { return attrForeground(attrAt(r, c)); }

    // The characters of `text` stand at row r from column c, every one in text colour `fg` on
    // black.
    ::testing::AssertionResult textAt(int r, int c, std::string_view text, int fg) const {
        for (std::size_t k = 0; k < text.size(); ++k) {
            Cell cell = con->screen().cell(r, c + static_cast<int>(k));
            if (cell.ch != static_cast<std::uint8_t>(text[k]) || attrForeground(cell.attr) != fg ||
                attrBackground(cell.attr) != 0)
                return ::testing::AssertionFailure()
                       << "row " << r << " col " << c + static_cast<int>(k) << ": '" << static_cast<char>(cell.ch)
                       << "' colour " << attrForeground(cell.attr) << "/" << attrBackground(cell.attr) << ", wanted '"
                       << text[k] << "' colour " << fg << "/0\n"
                       << dump(con->screen());
        }
        return ::testing::AssertionSuccess();
    }

    Date date{1991, 3, 5};
    // What the last run wrote on standard error.
    std::string errors;
    std::unique_ptr<MemoryConsole> con;
    std::unique_ptr<FixedClock> clock;
    std::unique_ptr<Bulletin> program;
};

}  // namespace korva::test
