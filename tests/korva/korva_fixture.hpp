// Runs korva in-process in the test's temporary directory and keeps what it wrote; builds the
// callers logs and xferlogs of a small board.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "korva/cli/app.hpp"
#include "platform/clock.hpp"
#include "korva/store/history.hpp"
#include "support/test_support.hpp"

namespace korva::test {

struct KorvaRun {
    int status = -1;
    std::string out;
    std::string err;      // everything the run said: its standard error, then what it appended to korva.log
    std::string stderr_;  // its standard error alone
    std::string log;      // what it appended to korva.log
    std::string all() const { return err; }
};

// Runs korva on the system clock, or on the clock given.
inline KorvaRun runKorva(std::vector<std::string> args, const Clock& clock = SystemClock()) {
    args.insert(args.begin(), "korva");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    KorvaRun r;
    const std::string logBefore = fileExists("korva.log") ? readFile("korva.log") : std::string();
    r.status = cli::run(static_cast<int>(argv.size()), argv.data(), {.out = out, .err = err}, clock);
    r.out = out.str();
    r.stderr_ = err.str();
    if (fileExists("korva.log")) r.log = readFile("korva.log").substr(logBefore.size());
    r.err = r.stderr_ + r.log;
    return r;
}

// One transfer of a call: 'D' or 'U', the file name, and whether it was aborted.
struct Transfer {
    char kind = 'D';
    std::string file;
    bool aborted = false;
};

// A call as the BBS logs it: separator, date line (MM-DD-YY), details, transfers, log-off.
inline std::string callLog(const std::string& date, const std::string& time, const std::string& caller,
                           const std::vector<Transfer>& transfers) {
    std::string out = std::string(65, '*') + "\r\n";
    std::string dateLine = date + "  " + time + "   " + caller;
    dateLine.resize(39, ' ');
    out += dateLine + "Millbrook, ME       2400 baud\r\n";
    out += "      Time on: 12 min\r\n";
    for (const Transfer& t : transfers) {
        out += std::string("      (") + t.kind + ") " + t.file + (t.aborted ? " Aborted after 3 min" : "  4096 bytes") +
               "\r\n";
    }
    out += "      Logged off normally\r\n";
    return out;
}

// An xferlog line: "Mon Dec 21 22:10:05 2026 3 host 4096 /files/NAME b _ o r user ftp 0 * c".
inline std::string xferLine(const std::string& when, const std::string& path, char direction, char status,
                            const std::string& user = "ellen") {
    return when + " 3 harbour.example 4096 " + path + " b _ " + direction + " r " + user + " ftp 0 * " + status + "\n";
}

// A board in the current directory: korva.cfg naming dlmast.mas, download.txt and bulletin.ans.
class BoardTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    }

    // name (blanks trimmed) -> downloads, from the master file.
    std::map<std::string, int> masterCounts() const {
        std::map<std::string, int> out;
        if (!fileExists("dlmast.mas")) return out;
        for (const MasterRecord& r : readMaster("dlmast.mas")) out[trim(r.fileName.str())] += r.downloads;
        return out;
    }
    // name (blanks trimmed) -> (downloads, uploads), from the history.
    std::map<std::string, std::pair<long, long>> historyTotals() const {
        std::map<std::string, std::pair<long, long>> out;
        if (!fileExists("korva.db")) return out;
        history::Database db("korva.db", history::Database::Mode::Existing);
        for (const auto& t : db.fileTotals()) out[trim(t.name)] = {t.downloads, t.uploads};
        return out;
    }
    static std::string trim(std::string s) {
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

}  // namespace korva::test
