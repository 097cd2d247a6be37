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
    EXPECT_NE(allTime.find("<td class=\"num\">1</td><td class=\"name\">F59.ZIP</td><td class=\"num\">59</td>"),
              std::string::npos);
    EXPECT_NE(allTime.find("<td class=\"num\">51</td><td class=\"name\">F09.ZIP</td><td class=\"num\">9</td>"),
              std::string::npos);
    // A sparkline of 12 months for each of the first 20.
    EXPECT_EQ(occurrences(allTime, "<svg class=\"spark\""), 20u);
    EXPECT_EQ(occurrences(allTime, "<rect "), 20u * 12u);

    const auto last7 = page.substr(page.find("id=\"last-7\""),
                                   page.find("id=\"last-30\"") - page.find("id=\"last-7\""));
    EXPECT_NE(last7.find("<td class=\"name\">F59.ZIP</td><td class=\"num\">4</td>"), std::string::npos);
    EXPECT_EQ(last7.find("OLD.ZIP"), std::string::npos);
    const auto last30 = page.substr(page.find("id=\"last-30\""));
    EXPECT_NE(last30.find("<td class=\"name\">F59.ZIP</td><td class=\"num\">13</td>"), std::string::npos);
    EXPECT_NE(last30.find("<td class=\"name\">OLD.ZIP</td><td class=\"num\">1</td>"), std::string::npos);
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
    EXPECT_NE(page.find("<td class=\"name\">TIDECHRT.ZIP</td><td class=\"num\">67</td>"), std::string::npos);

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

}  // namespace
}  // namespace korva::test
