// A small board for the statistics commands: korva.cfg, a master file and a history whose days
// are counted back from a fixed today, and korva run on that date with a chosen terminal.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "korva/cli/app.hpp"
#include "korva/store/dates.hpp"
#include "korva/store/history.hpp"
#include "support/test_support.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {

// The statistics' today: fixed, so that the days counted back from it are the same at any hour.
inline const FixedClock kStatsClock{Date{.year = 2026, .month = 6, .day = 15}};

// korva run on the statistics' today.
inline KorvaRun runDated(std::vector<std::string> args) { return runKorva(std::move(args), kStatsClock); }

// What korva's standard streams are in a run.
struct Terminal {
    std::string input;  // what the operator types
    bool inIsTerminal = false;
    int columns = 0;  // 0: standard output is no terminal
    bool utf8 = false;
};

inline KorvaRun runKorvaOn(const Terminal& t, std::vector<std::string> args) {
    args.insert(args.begin(), "korva");
    std::vector<const char*> argv;
    for (const std::string& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    std::istringstream in(t.input);
    KorvaRun r;
    r.status = cli::run(
        static_cast<int>(argv.size()), argv.data(),
        {.out = out, .err = err, .in = &in, .inIsTerminal = t.inIsTerminal, .outColumns = t.columns, .utf8 = t.utf8},
        kStatsClock);
    r.out = out.str();
    r.err = err.str();
    return r;
}

// The ISO date `daysAgo` days before the statistics' today.
inline std::string daysAgo(int days) { return cli::isoDay(cli::dayOf(kStatsClock.today()) - std::chrono::days(days)); }

inline void writeBoardConfig(const std::string& title = "Test Board", int threshold = 0) {
    writeFile("korva.cfg",
              title + "\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n" + std::to_string(threshold) + "\r\n");
}

// Downloads of one file on the day `daysAgo` days before today.
struct HistoryDay {
    std::string name;
    int daysAgo = 0;
    std::int64_t downloads = 0;
};

inline void writeHistory(const std::vector<HistoryDay>& days, const std::string& path = "korva.db") {
    history::Database db(path, history::Database::Mode::CreateIfMissing);
    std::vector<history::DayCount> counts;
    for (const HistoryDay& d : days)
        counts.push_back({.name = d.name, .day = test::daysAgo(d.daysAgo), .downloads = d.downloads, .uploads = 0});
    history::Database::Transaction t(db);
    db.addCounts(counts);
    t.commit();
}

}  // namespace korva::test
