// The callers, sources and hours of a night in the history, as korva callers and korva summary
// show them; whole file names from an xferlog; a history of the first schema migrated; option
// errors in korva's words.
#include <gtest/gtest.h>

#include <filesystem>

#include "korva/night/status.hpp"
#include "korva/store/history.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

// Pins "today" to 22 December 2026, so that windows counted back from it stay put: --days 2 covers
// the 21st and 22nd, and summary sets them against the 19th and 20th. Moving this date changes the
// expected rows of the tests that use --days.
const FixedClock kToday{Date{.year = 2026, .month = 12, .day = 22}};

KorvaRun korvaToday(std::vector<std::string> args) { return runKorva(std::move(args), kToday); }

// Rewrites the file with its old bytes first and the new text after them, as a growing log looks
// to the next night. The earlier bytes must stay the same, since the tests expect a later night to
// count the added lines alone.
void appendFile(const std::string& path, const std::string& text) { writeFile(path, readFile(path) + text); }

std::string separator() { return std::string(65, '*').append("\r\n"); }

// The date, time and gaps take 18 columns and the name is padded to column 39, so the place name
// starts at a fixed column. A name may have at most 20 characters: resize would cut a longer one,
// or its closing space, without a word.
std::string dateLine(const std::string& date, const std::string& time, const std::string& caller) {
    std::string line = date + "  " + time + "   " + caller + " ";
    line.resize(39, ' ');
    return line + "Millbrook, ME       2400 baud\r\n";
}

// One xferlog line, where `when` is the day of December and the time, such as "21 09:10:05".
// Direction is 'o' for a download, 'i' for an upload and 'd' for a deletion; mode is 'a' for an
// anonymous login and 'r' for a real user; status is 'c' for complete and 'i' for incomplete.
std::string xfer(const std::string& when, int bytes, const std::string& path, char direction, char mode,
                 const std::string& user, char status) {
    return "Mon Dec " + when + " 2026 3 ftp.example.net " + std::to_string(bytes) + " " + path + " b _ " + direction +
           " " + mode + " " + user + " ftp 0 * " + status + "\n";
}

// Two nights.  The first ends right behind a call's date line: the transfer of that call comes
// with the second night and belongs to the call (its caller, day and hour).
class ActivityTest : public BoardTest {
protected:
    // Leaves a history of five callers: ELLEN MARSH with three downloads (1000 + 2000 + 4000
    // bytes) in two calls, TOBIAS FENWICK with one upload and an aborted download, and anonymous,
    // ellen and ev,il from the xferlog. The deletion by ellen counts as no transfer. The expected
    // figures of the tests below are sums over these lines, so a change here moves many of them.
    void SetUp() override {
        BoardTest::SetUp();
        writeFile("callers.log",
                  separator() + dateLine("12-20-26", "21:05", "ELLEN MARSH") +
                      "      (D) TIDECHRT.ZIP  1000 bytes\r\n      (D) KNOTS21.ZIP  2000 bytes\r\n" + separator() +
                      dateLine("12-20-26", "22:40", "TOBIAS FENWICK") +
                      "      (U) GALLEY2.ZIP  500 bytes\r\n      (D) FOGHORN.ZIP Aborted after 3 min\r\n" +
                      separator() + dateLine("12-21-26", "08:15", "ELLEN MARSH"));
        writeFile("xferlog",
                  // An anonymous login gives its e-mail address as the user: the caller is "anonymous".
                  xfer("21 09:10:05", 3000, "/pub/charts/harbour_photos_2026.zip", 'o', 'a', "guest@example.org", 'c') +
                      xfer("21 09:30:00", 700, "/incoming/x.zip", 'i', 'r', "ellen", 'c') +
                      // Incomplete: the caller was there, no bytes count; a comma is no field's end.
                      xfer("21 10:00:00", 99, "/pub/y.zip", 'o', 'r', "ev,il", 'i') +
                      xfer("21 11:00:00", 5, "/pub/z.zip", 'd', 'r', "ellen", 'c'));
        night();
        // The added lines carry no date of their own. The 4000 bytes must land on 21 December at
        // 08:15 under ELLEN MARSH, which works only if the second night still knows the call that
        // the first one ended in.
        appendFile("callers.log", "      (D) TIDECHRT.ZIP  4000 bytes\r\n      Logged off normally\r\n");
        night();
    }
    // Both logs are given on each run, though often only one has grown. The ASSERT leaves this
    // function alone and not its caller, so after a failed night the test goes on and may report
    // further failures that follow from it.
    static void night() {
        const KorvaRun r = korvaToday({"nightly", "--callers-log", "callers.log", "--xferlog", "xferlog"});
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// Ties are broken by name in byte order, capitals before small letters: with no downloads each,
// TOBIAS FENWICK comes before ellen and ellen before ev_il. FTP callers show 0 calls, because an
// xferlog has transfers but no calls.
TEST_F(ActivityTest, CallersRankedByEachKeyWithWindowsTiesAndNullRatios) {
    const std::string header = "rank,caller,downloads,uploads,bytes_down,bytes_up,ratio,calls,last_seen\r\n";
    struct Case {
        std::vector<std::string> args;
        std::string rows;
    };
    // The bytes key adds both directions: ellen's 700 bytes up rank above TOBIAS FENWICK's 500,
    // though neither took anything down. --since and --until both include their day, and last_seen
    // keeps to the window: with both at 20 December, ELLEN MARSH was last seen on the 20th, not
    // the 21st. The comma in "ev,il" is shown as an underscore, which keeps the CSV row at nine
    // fields.
    const Case cases[] = {
        {{},
         "1,ELLEN MARSH,3,0,7000,0,0.00,2,2026-12-21\r\n2,anonymous,1,0,3000,0,0.00,0,2026-12-21\r\n"
         "3,TOBIAS FENWICK,0,1,0,500,,1,2026-12-20\r\n4,ellen,0,1,0,700,,0,2026-12-21\r\n"
         "5,ev_il,0,0,0,0,,0,2026-12-21\r\n"},
        // Callers without downloads have no ratio and come after those with one.
        {{"--sort", "ratio", "--limit", "3"},
         "1,ELLEN MARSH,3,0,7000,0,0.00,2,2026-12-21\r\n2,anonymous,1,0,3000,0,0.00,0,2026-12-21\r\n"
         "3,TOBIAS FENWICK,0,1,0,500,,1,2026-12-20\r\n"},
        {{"--sort", "bytes", "--limit", "4"},
         "1,ELLEN MARSH,3,0,7000,0,0.00,2,2026-12-21\r\n2,anonymous,1,0,3000,0,0.00,0,2026-12-21\r\n"
         "3,ellen,0,1,0,700,,0,2026-12-21\r\n4,TOBIAS FENWICK,0,1,0,500,,1,2026-12-20\r\n"},
        // Today and yesterday: the first night's calls fall outside.
        {{"--days", "2", "--sort", "uploads"},
         "1,ellen,0,1,0,700,,0,2026-12-21\r\n2,ELLEN MARSH,1,0,4000,0,0.00,1,2026-12-21\r\n"
         "3,anonymous,1,0,3000,0,0.00,0,2026-12-21\r\n4,ev_il,0,0,0,0,,0,2026-12-21\r\n"},
        {{"--since", "2026-12-20", "--until", "2026-12-20"},
         "1,ELLEN MARSH,2,0,3000,0,0.00,1,2026-12-20\r\n2,TOBIAS FENWICK,0,1,0,500,,1,2026-12-20\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"callers", "--format", "csv"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const KorvaRun r = korvaToday(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, header + c.rows) << args.back();
    }
    // TOBIAS FENWICK and ellen have one upload each, so --limit 1 also shows that the tie is
    // settled before the list is cut. A ratio that CSV leaves empty is null in JSON.
    const KorvaRun json = korvaToday({"callers", "--format", "json", "--limit", "1", "--sort", "uploads"});
    EXPECT_EQ(json.out,
              "[\n  {\n    \"rank\": 1,\n    \"caller\": \"TOBIAS FENWICK\",\n    \"downloads\": 0,\n"
              "    \"uploads\": 1,\n    \"bytes_down\": 0,\n    \"bytes_up\": 500,\n    \"ratio\": null,\n"
              "    \"calls\": 1,\n    \"last_seen\": \"2026-12-20\"\n  }\n]\n");
}

// The aborted rate is aborted transfers over all that were tried: 21 December has three complete
// and one incomplete, 1 / 4 = 25.0%, and FTP alone 1 / 3 = 33.3%. With nothing tried before, the
// FTP rate is "-", while counts that rise from zero say "new" instead of a percentage.
TEST_F(ActivityTest, SummaryComparesTheWindowWithTheOneBefore) {
    const KorvaRun r = korvaToday({"summary", "--days", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Changes are rounded to whole percents: 4,000 bytes against 3,500 is +14%. The busiest day
    // and hour come from this window only, as 21:00 on 20 December had a call and two transfers.
    // Within the window 09:00 has two transfers and no call, yet 08:00 with one of each is named,
    // so transfers alone do not decide the hour.
    EXPECT_EQ(r.out,
              "2026-12-21 to 2026-12-22 (2 days) against 2026-12-19 to 2026-12-20\n"
              "\n"
              "                  This window       Before  Change\n"
              "Downloads                   2            2      0%\n"
              "Uploads                     1            1      0%\n"
              "Aborted rate            25.0%        25.0%\n"
              "Calls                       1            2    -50%\n"
              "Callers                     4            2   +100%\n"
              "Bytes                   7,700        3,500   +120%\n"
              "BBS downloads               1            2    -50%\n"
              "BBS uploads                 0            1   -100%\n"
              "BBS aborted rate         0.0%        25.0%\n"
              "BBS calls                   1            2    -50%\n"
              "BBS callers                 1            2    -50%\n"
              "BBS bytes               4,000        3,500    +14%\n"
              "FTP downloads               1            0     new\n"
              "FTP uploads                 1            0     new\n"
              "FTP aborted rate        33.3%            -\n"
              "FTP callers                 3            0     new\n"
              "FTP bytes               3,700            0     new\n"
              "\n"
              "Busiest day       2026-12-21, 3 transfers\n"
              "Busiest hour      08:00-09:00, 1 call, 1 transfer\n");
}

// The key is the first 12 characters, "harbour_phot". While one whole name is known for it, that
// name is shown, and trend finds the file by either form and heads its output with the whole name.
TEST_F(ActivityTest, WholeNamesAreShownAndFoundBesideTheirKeys) {
    const KorvaRun top = korvaToday({"top", "--days", "30", "--format", "csv"});
    EXPECT_NE(top.out.find(",harbour_photos_2026.zip,1,"), std::string::npos) << top.out;
    for (const char* name : {"harbour_photos_2026.zip", "harbour_phot"}) {
        const KorvaRun trend = korvaToday({"trend", name, "--by", "day", "--since", "2026-12-21"});
        EXPECT_EQ(trend.status, 0) << trend.err;
        EXPECT_EQ(trend.out.substr(0, trend.out.find('\n')), "harbour_photos_2026.zip: downloads per day") << name;
    }
    // A second whole name under the same key: the key is shown.
    appendFile("xferlog", xfer("22 01:00:00", 1, "/pub/harbour_photos_2027.zip", 'o', 'r', "sam", 'c'));
    // The total must become 2, one download for each whole name. A 3 would mean that the line of
    // the 2026 file was counted again when the log grew.
    night();
    const KorvaRun again = korvaToday({"top", "--days", "30", "--format", "csv"});
    EXPECT_NE(again.out.find(",harbour_phot,2,"), std::string::npos) << again.out;
}

TEST_F(ActivityTest, AHistoryOfTheSchemaBeforeIsMigratedWithItsDays) {
    {
        // The schema before the callers' tables: those gone (and what came after them) and its
        // version set back.
        history::Database db("korva.db", history::Database::Mode::Existing);
        // The inner block closes this connection before korva opens the file. A table or column
        // added to the schema later has to be dropped here as well, or the migration would meet it
        // already in place in a history that calls itself version 2.
        db.exec(
            "DROP TABLE caller_daily; DROP TABLE callers; DROP TABLE source_daily; DROP TABLE hourly;"
            " DROP TABLE file_bytes; DROP TABLE long_names;"
            " ALTER TABLE sources DROP COLUMN disk_size; ALTER TABLE sources DROP COLUMN compression;"
            " ALTER TABLE sources DROP COLUMN scanned; ALTER TABLE sources DROP COLUMN mtime;"
            " ALTER TABLE sources DROP COLUMN gone; ALTER TABLE sources DROP COLUMN call_skipped;"
            " DROP TABLE log_paths; PRAGMA user_version=2");
    }
    // Downloads and uploads by file, taken before the migration and compared after it.
    const auto before = historyTotals();
    // Read-only, it is not migrated: it has no callers yet.
    const KorvaRun old = korvaToday({"callers", "--format", "csv"});
    EXPECT_EQ(old.status, 0) << old.err;
    // The header alone, with status 0: a history without callers' tables gives an empty list and
    // no error.
    EXPECT_EQ(old.out, "rank,caller,downloads,uploads,bytes_down,bytes_up,ratio,calls,last_seen\r\n");
    appendFile("xferlog", xfer("22 01:00:00", 10, "/pub/a.zip", 'o', 'r', "sam", 'c'));
    night();
    EXPECT_EQ(history::Database("korva.db", history::Database::Mode::Existing).schemaVersion(),
              history::kSchemaVersion);
    auto after = historyTotals();
    // The new transfer is taken out before the comparison, so that the rest must equal the totals
    // from before. This fails both if the migration loses counts and if the night reads the old
    // log lines again.
    EXPECT_EQ(after["a.zip"], std::make_pair(1L, 0L));
    after.erase("a.zip");
    EXPECT_EQ(after, before);
    const KorvaRun now = korvaToday({"callers", "--format", "csv"});
    // Only sam is listed. The callers of the nights before the migration are not made up from the
    // old logs, although those still hold their lines.
    EXPECT_EQ(now.out,
              "rank,caller,downloads,uploads,bytes_down,bytes_up,ratio,calls,last_seen\r\n"
              "1,sam,1,0,10,0,0.00,0,2026-12-22\r\n");
}

TEST_F(ActivityTest, CallersAreOnThePageOnlyWhenAskedFor) {
    // Joins the bytes of each file below the directory, so that a name is caught wherever it was
    // written, in a data file as much as in the page.
    auto everything = [](const std::string& dir) {
        std::string all;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (e.is_regular_file()) all += readFile(e.path().string());
        return all;
    };
    ASSERT_EQ(korvaToday({"web", "--output", "plain"}).status, 0);
    const std::string plain = everything("plain");
    for (const char* name : {"ELLEN MARSH", "TOBIAS FENWICK", "anonymous", "ev_il"})
        EXPECT_EQ(plain.find(name), std::string::npos) << name;
    // The number of callers is still published without the flag; only their names are held back.
    EXPECT_NE(plain.find("<tr><th scope=\"row\">Callers</th><td class=\"num\">5</td>"), std::string::npos);

    ASSERT_EQ(korvaToday({"web", "--output", "public", "--with-callers"}).status, 0);
    const std::string page = readFile("public/index.html");
    // If the section is missing, find gives npos and substr throws std::out_of_range, which fails
    // the test here and not at the rows below.
    const auto allTime = page.substr(page.find("id=\"callers-all-time\""));
    EXPECT_NE(allTime.find("<td class=\"num\">1</td><td class=\"caller\">ELLEN MARSH</td><td class=\"num\">3</td>"
                           "<td class=\"num\">0</td><td class=\"num\">0.00</td>"),
              std::string::npos);
    EXPECT_NE(allTime.find("<td class=\"caller\">TOBIAS FENWICK</td><td class=\"num\">0</td><td class=\"num\">1</td>"
                           "<td class=\"num\">–</td>"),
              std::string::npos);
    EXPECT_NE(page.find("id=\"callers-30\""), std::string::npos);

    // The night's page alike.
    appendFile("xferlog", xfer("22 01:00:00", 1, "/pub/a.zip", 'o', 'r', "sam", 'c'));
    // No callers log is given, so sam's row shows that a night with the xferlog alone writes the
    // callers too.
    const KorvaRun r = korvaToday({"nightly", "--xferlog", "xferlog", "--web", "night", "--with-callers"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(readFile("night/index.html").find("<td class=\"caller\">sam</td>"), std::string::npos);
}

TEST_F(ActivityTest, NightlyWritesTheCallersBulletin) {
    // Gives sam a place in both columns, and a download large enough to be shown in millions:
    // 2,500,000 bytes become 2.5M, where 7,000 become 7.0K.
    appendFile("xferlog", xfer("22 01:00:00", 2500000, "/pub/b.zip", 'o', 'r', "sam", 'c') +
                              xfer("22 01:05:00", 10, "/incoming/c.zip", 'i', 'r', "sam", 'c'));
    const KorvaRun r = korvaToday({"nightly", "--xferlog", "xferlog", "--callers-bulletin", "callers.ans"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("korva: wrote the callers bulletin callers.ans\n"), std::string::npos) << r.err;
    const std::string text = readFile("callers.ans");
    const std::string row = "\x1b[1;36m";
    // Uploaders (files, then name on a tie) beside downloaders; a caller without any is not listed.
    EXPECT_NE(text.find(row + " 1 TOBIAS FENWICK             1     500  1 ELLEN MARSH                3    7.0K\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find(row + " 2 ellen                      1     700  2 anonymous                  1    3.0K\r\n"),
              std::string::npos);
    EXPECT_NE(text.find(row + " 3 sam                        1      10  3 sam                        1    2.5M\r\n"),
              std::string::npos);
    // The only transfer of ev_il was incomplete, which leaves nothing to rank in either column.
    EXPECT_EQ(text.find("ev_il"), std::string::npos);
}

// Runs without a board or a history, since each of these command lines is refused for its options
// alone. 2026-02-30 has the right shape but is no day of the calendar, so the check has to go
// beyond the pattern.
TEST(OptionErrorTest, WrongValuesAreSaidInKorvasWords) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"export", "--format", "xml"}, "korva: --format: expected csv or json, got 'xml'"},
        {{"callers", "--sort", "name"}, "korva: --sort: expected downloads, uploads, bytes or ratio, got 'name'"},
        {{"summary", "--days", "0"}, "korva: --days: expected a whole number from 1 to 1000000, got '0'"},
        {{"top", "--limit", "ten"}, "korva: --limit: expected a whole number from 1 to 1000000, got 'ten'"},
        {{"callers", "--since", "2026-02-30"}, "korva: --since: expected a date YYYY-MM-DD, got '2026-02-30'"},
        {{"callers", "--until", "2026-02-01"}, "korva: --until: needs --since"},
        {{"summary", "--days", "3", "--since", "2026-01-01"}, "korva: --days and --since cannot be given together"},
        {{"callers", "--limit"}, "korva: --limit: expected a value"},
        {{"callers", "--bogus"}, "korva: unknown option '--bogus'"},
        {{"summary", "extra"}, "korva: unexpected argument 'extra'"},
        {{"trend", "--by", "year", "A.ZIP"}, "korva: --by: expected day, week or month, got 'year'"},
    };
    for (const Case& c : cases) {
        const KorvaRun r = runKorva(c.args);
        EXPECT_EQ(r.status, cli::kUsage) << c.message;
        // The newlines on both sides demand the message as a whole line with other text before it,
        // so a longer message that merely contains it does not pass.
        EXPECT_NE(r.err.find("\n" + c.message + "\n"), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace korva::test
