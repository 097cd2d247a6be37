// A whole run of the report program on the memory console, in a fresh working directory with a
// configuration file, for the tests of the listings and the delete step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/runtime.hpp"
#include "report/report.hpp"
#include "support/test_support.hpp"

namespace korva::test {

// Exit code of a run whose scripted keys ran out.
constexpr int kKeysRanOut = 130;

class ReportRunTest : public TempDirTest {
protected:
    void writeConfig(std::string_view masterPath = "dlmast.mas") {
        writeFile("korva.cfg", "Test BBS\r\n" + std::string(masterPath) + "\r\ndl.lst\r\nbulletin.txt\r\n0\r\n");
    }
    // Runs the program from its start: `keys` begin with the key for the title screen's pause.
    int run(std::string_view keys) {
        con = std::make_unique<MemoryConsole>(keys);
        report = std::make_unique<Report>(*con);
        return runProgram(*con, [this] { report->run(); });
    }
    const Screen& screen() const { return con->screen(); }
    std::string rowAt(int r) const { return row(con->screen(), r); }
    std::uint8_t attrAt(int r, int c) const { return con->screen().cell(r, c).attr; }

    std::unique_ptr<MemoryConsole> con;
    std::unique_ptr<Report> report;
};

// `count` records named NAMEnnnn.ZIP (12 characters) with the given downloads and date.
inline std::vector<MasterRecord> numbered(int count, std::int16_t downloads, std::string_view date) {
    std::vector<MasterRecord> out;
    for (int i = 0; i < count; ++i) {
        std::string digits = std::to_string(10000 + i % 10000).substr(1);
        out.push_back(record("NAME" + digits + ".ZIP", downloads, date));
    }
    return out;
}

}  // namespace korva::test
