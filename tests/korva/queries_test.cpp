// The history's window sums and day series against a plain sum over the rows put in, on random
// histories: names padded or not, days anywhere in a year, windows of any length; and a reader's
// answers while nights begin and end beside it.
#include "korva/store/queries.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <random>
#include <thread>

#include "tests/korva/stats_fixture.hpp"

namespace korva::test {
namespace {

using QueriesTest = TempDirTest;

TEST_F(QueriesTest, WindowsAndSeriesMatchAPlainSum) {
    std::mt19937 rng(1991);
    std::vector<HistoryDay> days;
    for (int i = 0; i < 400; ++i) {
        const int file = static_cast<int>(rng() % 12);
        std::string name = "F" + std::to_string(file) + ".ZIP";
        // Some files' rows carry the master's padding, which the statistics treat as the same name.
        if (file % 3 == 0 && rng() % 2 == 0) name.resize(12, ' ');
        days.push_back(
            {.name = name, .daysAgo = static_cast<int>(rng() % 365), .downloads = static_cast<int>(rng() % 4)});
    }
    writeHistory(days);
    cli::HistoryReader history("korva.db");
    const cli::Day today = cli::dayOf(kStatsClock.today());
    auto ago = [&](int n) { return today - std::chrono::days(n); };
    auto plainName = [](std::string n) {
        while (!n.empty() && n.back() == ' ') n.pop_back();
        return n;
    };

    for (int round = 0; round < 40; ++round) {
        const int far = static_cast<int>(rng() % 400), near = static_cast<int>(rng() % (far + 1));
        const int end = static_cast<int>(rng() % (near + 1));
        cli::CountsByName wide, narrow;
        for (const HistoryDay& d : days) {
            if (d.downloads == 0 || d.daysAgo < end) continue;
            if (d.daysAgo <= far) wide[plainName(d.name)] += d.downloads;
            if (d.daysAgo <= near) narrow[plainName(d.name)] += d.downloads;
        }
        const auto [gotWide, gotNarrow] = history.downloadsInTwoWindows(ago(far), ago(near), ago(end));
        EXPECT_EQ(gotWide, wide) << far << " " << near << " " << end;
        EXPECT_EQ(gotNarrow, narrow) << far << " " << near << " " << end;
        EXPECT_EQ(history.downloadsBetween(ago(far), ago(end)), wide);
    }

    for (int file = 0; file < 12; ++file) {
        const std::string name = "F" + std::to_string(file) + ".ZIP";
        const int since = static_cast<int>(rng() % 365);
        std::map<cli::Day, std::int64_t> want;
        for (const HistoryDay& d : days)
            if (plainName(d.name) == name && d.daysAgo <= since && d.downloads > 0) want[ago(d.daysAgo)] += d.downloads;
        std::map<cli::Day, std::int64_t> got;
        const std::vector<cli::DayDownloads> series = history.daysOf(name, ago(since));
        for (std::size_t i = 0; i < series.size(); ++i) {
            if (i > 0) {
                EXPECT_LT(series[i - 1].day, series[i].day) << "days in order, each once";
            }
            got.emplace(series[i].day, series[i].downloads);
        }
        EXPECT_EQ(got, want) << name;
    }
}

// A reader of a history that no run has open reads the file alone, and must not answer from it
// once a night has begun: neither from the file a night's checkpoint changed under it nor
// without the commits a night holds in its -wal.  Nothing is left beside the history.
TEST_F(QueriesTest, AReaderAnswersFromTheLastCommitWhenANightBeganMeanwhile) {
    writeHistory({{.name = "A.ZIP", .daysAgo = 0, .downloads = 1}});
    const cli::Day today = cli::dayOf(kStatsClock.today());
    std::optional<history::Database> night;
    {
        cli::HistoryReader history("korva.db");
        EXPECT_EQ(history.downloadsBetween(today, today), (cli::CountsByName{{"A.ZIP", 1}}));
        // The file's time of change moves on with the file system's clock tick.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        writeHistory({{.name = "A.ZIP", .daysAgo = 0, .downloads = 2}});  // a night, begun and ended
        ASSERT_FALSE(fileExists("korva.db-wal"));
        EXPECT_EQ(history.downloadsBetween(today, today), (cli::CountsByName{{"A.ZIP", 3}}));

        night.emplace("korva.db", history::Database::Mode::Existing);
        history::Database::Transaction t(*night);
        const history::DayCount more{.name = "A.ZIP", .day = cli::isoDay(today), .downloads = 4};
        night->addCounts({&more, 1});
        t.commit();  // in the night's -wal, not yet in the file
        EXPECT_EQ(history.downloadsBetween(today, today), (cli::CountsByName{{"A.ZIP", 7}}));
    }
    night.reset();  // the night ends after the reader, and removes its -wal and -shm
    for (const char* side : {"korva.db-wal", "korva.db-shm"}) EXPECT_FALSE(fileExists(side)) << side;
}

}  // namespace
}  // namespace korva::test
