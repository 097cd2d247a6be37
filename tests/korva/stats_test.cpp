// korva top, trend and export on a small board: the formats, the windows and their ties, CSV
// quoting, JSON keys and a trend across days without downloads.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "korva/cli/output.hpp"
#include "korva/night/status.hpp"
#include "tests/korva/stats_fixture.hpp"

namespace korva::test {
namespace {

// A: 10 all time, B: 10 (a tie with A), C: 5, D: never downloaded.  The history has E, which the
// master file no longer holds, and B's name padded as the master record stores it.
class StatsTest : public TempDirTest {
protected:
    // GoogleTest runs only the most derived SetUp, so the base fixture's has to be called by hand,
    // and before the board files are written under relative names.
    void SetUp() override {
        TempDirTest::SetUp();
        writeBoardConfig();
        // Records stand in the order C, B, A, D, which is neither by name nor by count, so a
        // listing that forgot to sort would show. Dates are two-digit yymmdd: "951224" must come
        // out as 1995-12-24 and "050102" as 2005-01-02. D's empty date gives an empty field.
        writeMaster("dlmast.mas", {record("C.ZIP", 5, "960301"), record("B.ZIP", 10, "951224"),
                                   record("A.ZIP", 10, "050102"), record("D.ZIP", 0, "")});
        // Rows sit on both sides of each window's edge: 6 and 7 days ago for the 7-day window, 29
        // and 30 for the 30-day one. C's rows add up to 12 although its master record says 5, so a
        // result shows which of the two sources it was counted from.
        writeHistory({{.name = "A.ZIP", .daysAgo = 0, .downloads = 1},
                      {.name = "B.ZIP       ", .daysAgo = 6, .downloads = 2},
                      {.name = "C.ZIP", .daysAgo = 7, .downloads = 4},
                      {.name = "C.ZIP", .daysAgo = 29, .downloads = 1},
                      {.name = "C.ZIP", .daysAgo = 30, .downloads = 7},
                      {.name = "E.ZIP", .daysAgo = 1, .downloads = 2}});
    }
};

TEST_F(StatsTest, TopListsByCountWithTiesByNameInEachFormat) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // Without a window the downloads column repeats the master's total, and D with 0 is left out.
    // With a window the count comes from the history, while total and upload date still come from
    // the master, so E has neither. For 30 days C is 4 + 1 = 5; its 7 of 30 days ago are outside.
    const Case cases[] = {
        {{"top"},
         "#  Name   Downloads  Total  Uploaded\n"
         "1  A.ZIP         10     10  2005-01-02\n"
         "2  B.ZIP         10     10  1995-12-24\n"
         "3  C.ZIP          5      5  1996-03-01\n"},
        {{"top", "--limit", "1", "--format", "csv"},
         "rank,name,downloads,total,uploaded\r\n1,A.ZIP,10,10,2005-01-02\r\n"},
        // The last 7 days are today and the 6 before: C's 4 of 7 days ago fall outside; B and E tie.
        {{"top", "--days", "7", "--format", "csv"},
         "rank,name,downloads,total,uploaded\r\n1,B.ZIP,2,10,1995-12-24\r\n2,E.ZIP,2,,\r\n3,A.ZIP,1,10,2005-01-02\r\n"},
        {{"top", "--days", "30", "--format", "csv"},
         "rank,name,downloads,total,uploaded\r\n1,C.ZIP,5,5,1996-03-01\r\n2,B.ZIP,2,10,1995-12-24\r\n"
         "3,E.ZIP,2,,\r\n4,A.ZIP,1,10,2005-01-02\r\n"},
        // Both ends of --since and --until are in the window.
        {{"top", "--since", daysAgo(7), "--until", daysAgo(6), "--format", "csv"},
         "rank,name,downloads,total,uploaded\r\n1,C.ZIP,4,5,1996-03-01\r\n2,B.ZIP,2,10,1995-12-24\r\n"},
        {{"top", "--since", daysAgo(30), "--until", daysAgo(30), "--format", "text"},
         "#  Name   Downloads  Total  Uploaded\n1  C.ZIP          7      5  1996-03-01\n"},
    };
    for (const Case& c : cases) {
        const KorvaRun r = runDated(c.args);
        EXPECT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(r.out, c.out) << c.args.back();
    }
}

TEST_F(StatsTest, JsonIsOneArrayOfObjectsWithStableKeys) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {{"top", "--days", "7", "--format", "json"}, {"rank", "name", "downloads", "total", "uploaded"}},
        {{"export", "--format", "json"},
         {"name", "downloads", "uploaded", "first_download", "last_download", "downloads_30d"}},
        {{"trend", "C.ZIP", "--format", "json"}, {"period", "downloads"}},
    };
    for (const Case& c : cases) {
        const KorvaRun r = runDated(c.args);
        ASSERT_EQ(r.status, 0) << r.all();
        // ordered_json keeps keys in the order of the text, where plain json would sort them by
        // name. The comparison below therefore checks the order of the keys as well as their
        // names.
        const auto json = nlohmann::ordered_json::parse(r.out);
        ASSERT_TRUE(json.is_array());
        // An empty array would pass the loop below without a single check.
        ASSERT_FALSE(json.empty());
        for (const auto& object : json) {
            std::vector<std::string> keys;
            for (const auto& item : object.items()) keys.push_back(item.key());
            EXPECT_EQ(keys, c.keys) << c.args[0];
        }
    }
    // Lookups by key don't depend on order, so plain json will do here. B and E tie at 2 and sort
    // by name, which puts E at index 1; its total is null, not 0, because no master record exists
    // for it.
    const auto top = nlohmann::json::parse(runDated({"top", "--days", "7", "--format", "json"}).out);
    EXPECT_EQ(top[1]["name"], "E.ZIP");
    EXPECT_TRUE(top[1]["total"].is_null());
    EXPECT_EQ(top[0]["downloads"], 2);
}

TEST_F(StatsTest, ExportHasEveryRecordAndTheHistoryOfEach) {
    const KorvaRun r = runDated({"export"});
    ASSERT_EQ(r.status, 0) << r.all();
    // Rows keep the master file's order, unlike top, and E is absent because only the history
    // knows it. C's first download reaches back 30 days, yet its downloads_30d is 4 + 1 = 5
    // without the 7 of that first day. D has no history rows: its dates are empty but its 30-day
    // count is 0.
    EXPECT_EQ(r.out,
              "name,downloads,uploaded,first_download,last_download,downloads_30d\r\n"
              "C.ZIP,5,1996-03-01," +
                  daysAgo(30) + "," + daysAgo(7) +
                  ",5\r\n"
                  "B.ZIP,10,1995-12-24," +
                  daysAgo(6) + "," + daysAgo(6) +
                  ",2\r\n"
                  "A.ZIP,10,2005-01-02," +
                  daysAgo(0) + "," + daysAgo(0) +
                  ",1\r\n"
                  "D.ZIP,0,,,,0\r\n");

    // Without a history the history's fields are empty; --output replaces the file whole.
    std::remove("korva.db");
    // If the new text were added to these old contents, the parse below would throw.
    writeFile("out.json", "old");
    EXPECT_EQ(runDated({"export", "--format", "json", "--output", "out.json"}).status, 0);
    const auto json = nlohmann::json::parse(readFile("out.json"));
    ASSERT_EQ(json.size(), 4u);
    EXPECT_TRUE(json[0]["first_download"].is_null());
    // Null here means there is no history to count from, in contrast to D's 0 above, where a
    // history exists and has nothing for the file.
    EXPECT_TRUE(json[0]["downloads_30d"].is_null());
    EXPECT_FALSE(fileExists(".out.json.new"));
}

TEST_F(StatsTest, CsvQuotesFieldsWithCommasQuotesAndLineEnds) {
    // Counts rise in file order, so the expected rows come out reversed. An inner quote is doubled
    // and the whole field quoted: SAY"HI".TXT becomes "SAY""HI"".TXT".
    writeMaster("dlmast.mas", {record("A,B.ZIP", 1, "960101"), record("SAY\"HI\".TXT", 2, "960101"),
                               record(std::string("X\rY.ZIP"), 3, "960101")});
    const KorvaRun r = runDated({"top", "--format", "csv"});
    ASSERT_EQ(r.status, 0) << r.all();
    // A CR is code page 437's musical note; only ASCII commas and quotes need quoting here.
    EXPECT_EQ(r.out,
              "rank,name,downloads,total,uploaded\r\n1,X♪Y.ZIP,3,3,1996-01-01\r\n"
              "2,\"SAY\"\"HI\"\".TXT\",2,2,1996-01-01\r\n3,\"A,B.ZIP\",1,1,1996-01-01\r\n");
}

TEST_F(StatsTest, TrendCountsEveryPeriodOverAGapAsZero) {
    // These rows join the ones from SetUp, as C's sum of 12 further down relies on. G has no
    // master record, so trend must find it through the history alone.
    writeHistory({{.name = "G.ZIP", .daysAgo = 4, .downloads = 3}, {.name = "G.ZIP", .daysAgo = 1, .downloads = 5}});
    const KorvaRun days = runDated({"trend", "G.ZIP", "--by", "day", "--format", "csv"});
    ASSERT_EQ(days.status, 0) << days.all();
    // Without --since the rows start at the first download and run to today, even though today has
    // none.
    EXPECT_EQ(days.out, "period,downloads\r\n" + daysAgo(4) + ",3\r\n" + daysAgo(3) + ",0\r\n" + daysAgo(2) + ",0\r\n" +
                            daysAgo(1) + ",5\r\n" + daysAgo(0) + ",0\r\n");

    // --since starts earlier; names are found whatever their case.
    const KorvaRun since = runDated({"trend", "g.zip", "--by", "day", "--since", daysAgo(6), "--format", "csv"});
    // The header with its CR LF is 18 characters, so a search from 20 finds the end of the first
    // data row; adding 2 keeps that row's line end in the comparison.
    EXPECT_EQ(since.out.substr(0, since.out.find("\r\n", 20) + 2), "period,downloads\r\n" + daysAgo(6) + ",0\r\n");

    // Months: every month from C's first download to this one, the empty ones as 0.
    const auto months = nlohmann::json::parse(runDated({"trend", "C.ZIP", "--format", "json"}).out);
    // The first 7 characters of an ISO date are its year and month, the form a monthly period
    // takes.
    const std::string first = daysAgo(30).substr(0, 7), now = daysAgo(0).substr(0, 7);
    ASSERT_FALSE(months.empty());
    EXPECT_EQ(months.front()["period"], first);
    EXPECT_EQ(months.back()["period"], now);
    std::int64_t sum = 0;
    for (const auto& m : months) sum += m["downloads"].get<std::int64_t>();
    // 4 + 1 + 7 from the history, not the 5 in the master record.
    EXPECT_EQ(sum, 12);

    // Weeks start on Monday.
    const auto weeks = nlohmann::json::parse(runDated({"trend", "G.ZIP", "--by", "week", "--format", "json"}).out);
    for (const auto& w : weeks) {
        const auto day = cli::parseIsoDay(w["period"].get<std::string>());
        // Must stop the test here, since the next line dereferences the optional.
        ASSERT_TRUE(day.has_value());
        EXPECT_EQ(std::chrono::weekday(*day), std::chrono::Monday);
    }
}

TEST_F(StatsTest, TrendChartFollowsTheTerminal) {
    writeHistory({{.name = "G.ZIP", .daysAgo = 2, .downloads = 8}, {.name = "G.ZIP", .daysAgo = 1, .downloads = 1}});
    struct Case {
        Terminal terminal;
        std::size_t width;
        std::string fullBar, smallBar;
    };
    // The first terminal gives a 79-cell row: less 10 for the date, 2 blanks, 1 digit and 2
    // blanks, 64 are left for the longest bar, and 1 of 8 downloads takes 64 / 8 = 8. The UTF-8
    // case leaves its bars empty because its branch below spells them out.
    const Case cases[] = {
        {.terminal = {}, .width = 79, .fullBar = std::string(64, '#'), .smallBar = std::string(8, '#')},
        {.terminal = {.input = {}, .inIsTerminal = false, .columns = 41, .utf8 = true},
         .width = 40,
         .fullBar = "",
         .smallBar = ""},
    };
    for (const Case& c : cases) {
        const KorvaRun r = runKorvaOn(c.terminal, {"trend", "G.ZIP", "--by", "day"});
        ASSERT_EQ(r.status, 0) << r.all();
        std::istringstream lines(r.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "G.ZIP: downloads per day");
        std::vector<std::string> rows;
        while (std::getline(lines, line)) rows.push_back(line);
        ASSERT_EQ(rows.size(), 3u);
        EXPECT_EQ(rows[0].substr(0, 13), daysAgo(2) + "  8");
        // A day of 0 has no bar and no trailing blanks either.
        EXPECT_EQ(rows[2], daysAgo(0) + "  0");
        if (!c.terminal.utf8) {
            EXPECT_EQ(rows[0], daysAgo(2) + "  8  " + c.fullBar);
            EXPECT_EQ(rows[1], daysAgo(1) + "  1  " + c.smallBar);
        } else {
            // 41 columns less the last and 10 + 2 + 1 + 2 leave 25 cells; 1 of 8 is 25/8 cells.
            EXPECT_EQ(
                rows[0], daysAgo(2) + "  8  " + [] {
                    std::string s;
                    // The block is three bytes in UTF-8, so the string constructor that repeats
                    // one char can't build the bar.
                    for (int i = 0; i < 25; ++i) s += "█";
                    return s;
                }());
            // 25/8 is 3 full cells and one eighth, drawn as three full blocks and the one-eighth
            // block.
            EXPECT_EQ(rows[1], daysAgo(1) + "  1  ███▏");
        }
        // Width is counted in cells, not bytes: the UTF-8 row is 15 + 25 * 3 = 90 bytes but 40
        // cells wide.
        EXPECT_EQ(cli::displayWidth(rows[0]), c.width);
    }
}

TEST_F(StatsTest, NamesAreUtf8OnOutputAndFoundByTheirCodePage437Bytes) {
    // 0x90 is É, 0x81 ü, 0x01 the smiling face; the history holds the name padded to 12.
    const std::string stored("\x90T\x90\x01\x81.ZIP", 9);
    writeMaster("dlmast.mas", {record(stored, 7, "960101")});
    writeHistory({{.name = stored + "   ", .daysAgo = 0, .downloads = 3}});
    EXPECT_EQ(runDated({"top", "--format", "csv"}).out,
              "rank,name,downloads,total,uploaded\r\n1,ÉTÉ☺ü.ZIP,7,7,1996-01-01\r\n");
    // Names are typed in UTF-8 and must match the stored code page bytes. The second spelling
    // lowers only the ASCII letters and leaves É as it is.
    for (const char* given : {"ÉTÉ☺ü.ZIP", "ÉtÉ☺ü.zip"}) {
        const KorvaRun r = runDated({"trend", given, "--by", "day", "--format", "csv"});
        EXPECT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(r.out, "period,downloads\r\n" + daysAgo(0) + ",3\r\n") << given;
    }
}

TEST_F(StatsTest, ReadingCommandsTakeNoLock) {
    const int fd = ::open("dlmast.mas.lock", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description, so another open of the same file conflicts
    // with it even inside one process.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // Another run holds the master file's lock, and a write transaction is open on the history.
    history::Database writer("korva.db", history::Database::Mode::Existing);
    // Declared after the writer so that it is destroyed before the database it refers to.
    history::Database::Transaction open(writer);
    // Stays uncommitted while the commands run. A reader that saw it would report 101 for A.ZIP
    // instead of the 1 expected below.
    writer.exec("UPDATE daily SET downloads = downloads + 100");
    ::setenv("KORVA_LOCK_WAIT_SECONDS", "0", 1);
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"top"},
                                               {"top", "--days", "7"},
                                               {"trend", "A.ZIP"},
                                               {"export"},
                                               {"web", "--output", "www"},
                                               {"prune", "--uploaded-before", "2000-01-01", "--dry-run"}}) {
        const KorvaRun r = runDated(args);
        EXPECT_EQ(r.status, 0) << args[0] << ": " << r.all();
    }
    // What they read is the history as last committed.
    EXPECT_NE(runDated({"top", "--days", "7", "--format", "csv"}).out.find("3,A.ZIP,1,10,"), std::string::npos);
    ::unsetenv("KORVA_LOCK_WAIT_SECONDS");
    ::close(fd);
}

TEST_F(StatsTest, UnknownNamesAndMissingInputsAreClearErrors) {
    const KorvaRun unknown = runDated({"trend", "NOPE.ZIP"});
    EXPECT_EQ(unknown.status, cli::kNoInput);
    EXPECT_EQ(unknown.err, "korva: no file named 'NOPE.ZIP' in the master file or the history\n");

    // From here on each step removes or damages one more input, and later checks depend on what is
    // already gone, so the order matters.
    std::remove("korva.db");
    const KorvaRun noHistory = runDated({"top", "--days", "7"});
    EXPECT_EQ(noHistory.status, cli::kNoInput);
    EXPECT_NE(noHistory.all().find("korva.db: no download history"), std::string::npos) << noHistory.all();
    EXPECT_EQ(runDated({"top"}).status, 0);  // all time needs the master file only

    // Export works without a history, so the missing directory is the only thing that can fail
    // here.
    const KorvaRun unwritable = runDated({"export", "--output", "no-such-dir/files.csv"});
    EXPECT_EQ(unwritable.status, cli::kCannotCreate) << unwritable.all();
    EXPECT_TRUE(unwritable.out.empty());

    // A master file that is present but malformed is a data error; one that is absent, as below,
    // is a missing input.
    writeFile("dlmast.mas", std::string(23, 'x'));
    EXPECT_EQ(runDated({"top"}).status, cli::kDataError);
    std::remove("dlmast.mas");
    EXPECT_EQ(runDated({"export"}).status, cli::kNoInput);
    std::remove("korva.cfg");
    EXPECT_EQ(runDated({"top"}).status, cli::kNoInput);
}

TEST_F(StatsTest, BadCommandLinesAreUsageErrors) {
    // Among the cases: --days excludes --since, --until needs --since, 30 February is no date,
    // years need four digits, and text is a format of top but not of export.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"top", "--days", "0"},
                                               {"top", "--days", "7", "--since", "2026-01-01"},
                                               {"top", "--until", "2026-01-01"},
                                               {"top", "--since", "2026-02-30"},
                                               {"top", "--format", "xml"},
                                               {"trend"},
                                               {"trend", "A.ZIP", "--by", "year"},
                                               {"export", "--format", "text"},
                                               {"prune"},
                                               {"prune", "--uploaded-before", "96-01-01"}}) {
        const KorvaRun r = runDated(args);
        // The bare "trend" and "prune" cases have no second argument to print.
        EXPECT_EQ(r.status, cli::kUsage) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_NE(runDated({"nightly", "-h"}).out.find("--web"), std::string::npos);
}

// Every statistics command on the example board after its night: the history holds March 1991.
using ExampleBoardTest = TempDirTest;

TEST_F(ExampleBoardTest, EveryCommandAnswersAfterTheNight) {
    for (const char* f : {"korva.cfg", "dlmast.mas", "callers.log"})
        std::filesystem::copy_file(std::filesystem::path(KORVA_EXAMPLE_BOARD) / f, f);
    // Everything below reads what this run writes into the copied board, so a failure here has to
    // end the test.
    ASSERT_EQ(runDated({"nightly", "--callers-log", "callers.log"}).status, 0);

    const KorvaRun top = runDated({"top", "--since", "1991-03-11", "--until", "1991-03-11", "--format", "csv"});
    EXPECT_EQ(top.status, 0) << top.all();
    EXPECT_NE(top.out.find("TIDECHRT.ZIP,1,67,1991-01-05\r\n"), std::string::npos) << top.out;
    const KorvaRun trend = runDated(
        {"trend", "tidechrt.zip", "--by", "day", "--since", "1991-03-11", "--format", "csv"});
    EXPECT_EQ(trend.status, 0) << trend.all();
    // The header's 18 characters and two rows of 14 make 46. The rest is cut off because the trend
    // runs on to the current day.
    EXPECT_EQ(trend.out.substr(0, 46), "period,downloads\r\n1991-03-11,1\r\n1991-03-12,2\r\n");
    const KorvaRun exported = runDated({"export"});
    EXPECT_NE(exported.out.find("TIDECHRT.ZIP,67,1991-01-05,1991-03-11,"), std::string::npos) << exported.out;
    EXPECT_EQ(runDated({"web", "--output", "www"}).status, 0);
    // A dry run still lists the files it would take, which is what the check on OLDNEWS.ARC reads.
    const KorvaRun prune = runDated({"prune", "--uploaded-before", "1990-06-01", "--dry-run"});
    EXPECT_EQ(prune.status, 0) << prune.all();
    EXPECT_NE(prune.out.find("OLDNEWS.ARC"), std::string::npos) << prune.out;
}

}  // namespace
}  // namespace korva::test
