// A whole run of the report program on the memory console, in a fresh working directory with a
// configuration file, for the tests of the listings and the delete step.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.hpp"
#include "platform/runtime.hpp"
#include "recording_console.hpp"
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
    int run(std::string_view keys, bool recordOutput = false) {
        con = std::make_unique<RecordingConsole>(keys);
        con->recordOutput = recordOutput;
        con->setLive(live);
        report = std::make_unique<Report>(*con);
        return runProgram(*con, [this] { report->run(); });
    }
    // Whether the next run's console is live: it then wants the screen at every poll, as a
    // display refreshed all the time does.
    bool live = false;
    const Screen& screen() const { return con->screen(); }
    std::string rowAt(int r) const { return row(con->screen(), r); }
    std::uint8_t attrAt(int r, int c) const { return con->screen().cell(r, c).attr; }
    // The number behind "Total records" on the screen; -1 when no row shows it.
    long shownTotal() const {
        for (int r = 1; r <= kScreenRows; ++r) {
            const std::string text = rowAt(r);
            if (text.starts_with("Total records")) return std::stol(text.substr(text.find_last_of(' ') + 1));
        }
        return -1;
    }
    // Whether a screen after some output of the run showed `text` at the start of row `r` (the
    // run must have recorded its output).
    bool everShowed(int r, std::string_view text) const {
        for (const Screen& s : con->afterOutputs)
            if (row(s, r).starts_with(text)) return true;
        return false;
    }

    std::unique_ptr<RecordingConsole> con;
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
