// korva web's page as bytes: what it lists, in cells of their own, every text escaped, and the
// page replaced whole in a directory made for it.
#include <gtest/gtest.h>

#include <filesystem>

#include "korva/night/status.hpp"
#include "korva/cli/web.hpp"
#include "tests/korva/stats_fixture.hpp"

namespace korva::test {
namespace {

using WebTest = TempDirTest;

// Counts matches that may overlap, since each search resumes one character after the last hit:
// "aa" occurs twice in "aaa". The tags counted here can't overlap themselves, so for them the
// result is the plain number of elements.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(WebTest, EscapesMarkupQuotesAndControlCharacters) {
    EXPECT_EQ(cli::escapeHtml("<a href=\"x\">Tom's & Jerry's</a>"),
              "&lt;a href=&quot;x&quot;&gt;Tom&#39;s &amp; Jerry&#39;s&lt;/a&gt;");
    EXPECT_EQ(cli::escapeHtml(std::string("a\x01\x1f\x7f"
                                          "b",
                                          5)),
              "a\uFFFD\uFFFD\uFFFDb");
    EXPECT_EQ(cli::escapeHtml("☺ fine"), "☺ fine");
}

TEST_F(WebTest, ListsTheBulletinsEntriesTheWindowsAndSparklines) {
    writeBoardConfig("Harbour <BBS>", 1);
    std::vector<MasterRecord> master;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.ZIP", i);
        master.push_back(record(name, static_cast<std::int16_t>(i), "960101"));
    }
    writeMaster("dlmast.mas", master);
    writeHistory({{.name = "F59.ZIP", .daysAgo = 2, .downloads = 4},
                  {.name = "F59.ZIP", .daysAgo = 20, .downloads = 9},
                  {.name = "OLD.ZIP", .daysAgo = 10, .downloads = 1}});
    const KorvaRun r = runDated({"web", "--output", "site/www"});
    ASSERT_EQ(r.status, 0) << r.all();
    const std::string page = readFile("site/www/index.html");
    EXPECT_EQ(page.rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_NE(page.find("<h1>Harbour &lt;BBS&gt;</h1>"), std::string::npos);
    EXPECT_EQ(occurrences(page, "<script"), 0u);

    // All time: 51 entries above the threshold of 1, the most downloaded first.
    const auto allTime = page.substr(page.find("id=\"all-time\""),
                                     page.find("id=\"last-7\"") - page.find("id=\"all-time\""));
    EXPECT_EQ(occurrences(allTime, "<td class=\"name\">"), 51u);
    EXPECT_NE(allTime.find("<td class=\"num\">1</td><td class=\"name\"><a href=\"files/F59.ZIP.html\">F59.ZIP</a></td>"
                           "<td class=\"num\">59</td>"),
              std::string::npos);
    EXPECT_NE(allTime.find("<td class=\"num\">51</td><td class=\"name\"><a href=\"files/F09.ZIP.html\">F09.ZIP</a></td>"
                           "<td class=\"num\">9</td>"),
              std::string::npos);
    // A sparkline for each of the first 20, from the first month the history records (May).
    EXPECT_EQ(occurrences(allTime, "<svg class=\"spark\""), 20u);
    EXPECT_EQ(occurrences(allTime, "<rect "), 20u * 2u);
    EXPECT_NE(allTime.find("2026-05: 9, 2026-06: 4"), std::string::npos);

    const auto last7 = page.substr(page.find("id=\"last-7\""),
                                   page.find("id=\"last-30\"") - page.find("id=\"last-7\""));
    EXPECT_NE(last7.find("F59.ZIP</a></td><td class=\"num\">4</td>"), std::string::npos);
    EXPECT_EQ(last7.find("OLD.ZIP"), std::string::npos);
    const auto last30 = page.substr(page.find("id=\"last-30\""));
    EXPECT_NE(last30.find("F59.ZIP</a></td><td class=\"num\">13</td>"), std::string::npos);
    EXPECT_NE(last30.find("<a href=\"files/OLD.ZIP.html\">OLD.ZIP</a></td><td class=\"num\">1</td>"),
              std::string::npos);
}

TEST_F(WebTest, ReplacesThePageWholeAndSaysWhenThereIsNoHistory) {
    writeBoardConfig();
    writeMaster("dlmast.mas", {record("A.ZIP", 3, "960101")});
    writeFile("index.html", std::string(100000, 'x'));
    ASSERT_EQ(runDated({"web"}).status, 0);
    const std::string page = readFile("index.html");
    EXPECT_EQ(page.find('x' + std::string(100, 'x')), std::string::npos);
    EXPECT_EQ(occurrences(page, "No download history yet."), 2u);
    EXPECT_EQ(occurrences(page, "<svg"), 0u);
    EXPECT_FALSE(fileExists(".index.html.new"));

    writeFile("file", "");
    EXPECT_EQ(runDated({"web", "--output", "file/sub"}).status, cli::kCannotCreate);
}

TEST_F(WebTest, NightlyWritesThePageAfterTheNight) {
    for (const char* f : {"korva.cfg", "dlmast.mas", "callers.log"})
        std::filesystem::copy_file(std::filesystem::path(KORVA_EXAMPLE_BOARD) / f, f);
    const KorvaRun r = runDated({"nightly", "--callers-log", "callers.log", "--web", "www"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_NE(r.all().find("korva: wrote the page www/index.html\n"), std::string::npos) << r.all();
    const std::string page = readFile("www/index.html");
    // The night's counts are in: the example log adds 4 downloads to TIDECHRT.ZIP's 63.
    EXPECT_NE(page.find("TIDECHRT.ZIP</a></td><td class=\"num\">67</td>"), std::string::npos);

    // A page that cannot be written is reported; the night is counted and finished all the same.
    writeFile("blocked", "");
    writeFile("callers.log", readFile("callers.log") +
                                 "*****\r\n03-15-91  10:00   ELLEN MARSH          Millbrook, ME\r\n"
                                 "      (D) TIDECHRT.ZIP  42112 bytes\r\n");
    const KorvaRun blocked = runDated({"nightly", "--callers-log", "callers.log", "--web", "blocked/www"});
    EXPECT_EQ(blocked.status, 0) << blocked.all();
    EXPECT_NE(blocked.all().find("korva: the page was not written: "), std::string::npos) << blocked.all();
    const KorvaRun next = runDated({"top", "--format", "csv", "--limit", "1"});
    EXPECT_EQ(next.out, "rank,name,downloads,total,uploaded\r\n1,TIDECHRT.ZIP,68,68,1991-01-05\r\n");
    // No run is left unfinished (prune refuses while one is).
    EXPECT_EQ(runDated({"prune", "--uploaded-before", "1980-01-01", "--dry-run"}).status, 0);

    // A dry run writes no page.
    std::filesystem::remove_all("www");
    EXPECT_EQ(runDated({"nightly", "--callers-log", "callers.log", "--web", "www", "--dry-run"}).status, 0);
    EXPECT_FALSE(fileExists("www/index.html"));
}

TEST_F(WebTest, ChartsTotalsAndAPageForEachListedFile) {
    writeBoardConfig();
    // "A B.ZIP" and "A_B.ZIP" come out as the same file name: the second is numbered.
    writeMaster("dlmast.mas", {record("A B.ZIP", 1300, "960101"), record("A_B.ZIP", 5, "960101")});
    writeHistory({{.name = "A B.ZIP", .daysAgo = 0, .downloads = 1234},
                  {.name = "A B.ZIP", .daysAgo = 89, .downloads = 2},
                  {.name = "A B.ZIP", .daysAgo = 90, .downloads = 64},
                  {.name = "A_B.ZIP", .daysAgo = 3, .downloads = 5}});
    std::filesystem::create_directories("www/files");
    writeFile("www/files/GONE.ZIP.html", "old");
    writeFile("www/files/notes.txt", "kept");
    ASSERT_EQ(runDated({"web", "--output", "www"}).status, 0);
    const std::string page = readFile("www/index.html");

    // Downloads per day: 90 bars, each with its title; the day before them is not one.
    const auto daily = page.substr(page.find("id=\"daily\""), page.find("id=\"all-time\"") - page.find("id=\"daily\""));
    EXPECT_EQ(occurrences(daily, "<rect "), 90u);
    EXPECT_EQ(occurrences(daily, "</title></rect>"), 90u);
    EXPECT_NE(daily.find("<title>" + daysAgo(0) + ": 1,234 downloads</title>"), std::string::npos);
    EXPECT_NE(daily.find("<title>" + daysAgo(89) + ": 2 downloads</title>"), std::string::npos);
    EXPECT_EQ(daily.find(daysAgo(90)), std::string::npos);
    EXPECT_NE(daily.find("<tr><td>" + daysAgo(3) + "</td><td class=\"num\">5</td></tr>"), std::string::npos);
    const auto hourly = page.substr(page.find("id=\"hourly\""), page.find("id=\"daily\"") - page.find("id=\"hourly\""));
    EXPECT_EQ(occurrences(hourly, "</title></rect>"), 24u);
    // The totals of 30 days against the 30 before, the downloads counted by file (this history
    // holds no callers, calls or bytes).
    EXPECT_NE(page.find("<tr><th scope=\"row\">Downloads</th><td class=\"num\">1,239</td><td class=\"num\">0</td>"
                        "<td class=\"num\">new</td></tr>"),
              std::string::npos);
    EXPECT_NE(page.find("<td class=\"num\">1,300</td>"), std::string::npos);
    // The generation time as a person reads it: "15 Jun 2026, 09:41 UTC".
    const auto at = page.find("<time datetime=\"");
    const std::string shown = page.substr(page.find("\">", at) + 2, 16);
    EXPECT_EQ(shown.substr(0, 13), "15 Jun 2026, ") << shown;

    EXPECT_NE(page.find("<a href=\"files/A_B.ZIP.html\">A B.ZIP</a>"), std::string::npos);
    EXPECT_NE(page.find("<a href=\"files/A_B.ZIP-2.html\">A_B.ZIP</a>"), std::string::npos);
    const std::string file = readFile("www/files/A_B.ZIP.html");
    EXPECT_NE(file.find("<h1>A B.ZIP</h1>"), std::string::npos);
    EXPECT_NE(file.find("<a href=\"../index.html\">"), std::string::npos);
    EXPECT_EQ(occurrences(file.substr(file.find("id=\"file-daily\""),
                                      file.find("id=\"file-monthly\"") - file.find("id=\"file-daily\"")),
                          "</title></rect>"),
              90u);
    // Months from its first recorded one (March, 89 and 90 days back) to June.
    EXPECT_NE(file.find("<title>2026-03: 66 downloads</title>"), std::string::npos);
    EXPECT_NE(file.find("<title>2026-04: 0 downloads</title>"), std::string::npos);
    EXPECT_NE(file.find("<title>2026-06: 1,234 downloads</title>"), std::string::npos);
    EXPECT_EQ(occurrences(file, "<script"), 0u);
    EXPECT_FALSE(fileExists("www/files/GONE.ZIP.html"));
    EXPECT_TRUE(fileExists("www/files/notes.txt"));
}

}  // namespace
}  // namespace korva::test
