// Counting a download list in parts on several threads gives the table and the line count of
// counting it line by line, or leaves the list to be counted line by line where joining the
// parts could differ.
#include "common/list_count.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace korva::test {
namespace {

using Rng = std::mt19937;

int uniform(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

// What counting line by line gives: the table's entries and the lines read.
struct LineByLine {
    std::vector<std::string> entries;
    std::int64_t lines = 0;
    bool full = false;
};

LineByLine countLineByLine(const std::string& path, CountRules rules) {
    auto table = std::make_unique<FileTable>();
    TextReader reader;
    reader.open(path);
    ListLineBuffer line;
    ListLine parsed;
    LineByLine result;
    while (!reader.eof()) {
        line.read(reader);
        ++result.lines;
        parseListLine(line, rules, parsed);
        if (table->count(parsed) == FileTable::Counted::Full) {
            result.full = true;
            break;
        }
    }
    result.entries = describe(std::vector<MasterRecord>(table->entries().begin(), table->entries().end()));
    return result;
}

struct Shape {
    int names = 300;        // different file names drawn from
    bool negative = false;  // /S written counts below zero now and then
    bool endMark = false;   // a character 26 somewhere in the list
    bool oddLines = true;   // long lines, lines without a name, short lines, other line ends
};

// A list of about `lines` lines: downloads, uploads and other kinds, with /S's "DOWNLOADED"
// lines carrying written counts, names drawn from `shape.names`, and the odd lines a list holds.
std::string randomList(Rng& rng, int lines, const Shape& shape) {
    static const char* const kKinds[] = {"(D)", "(D)", "(D)", "(U)", "(X)"};
    static const char* const kEnds[] = {"\r\n", "\r\n", "\r\n", "\n", "\r", "\r\r\n"};
    std::string list;
    for (int k = 0; k < lines; ++k) {
        std::string line = kKinds[uniform(rng, 0, 4)];
        line += ",CALLER ";
        if (uniform(rng, 0, 9) == 0) {
            // /S reads a written count from columns 17 and 16, in that order.
            const std::string count = std::to_string(uniform(rng, shape.negative ? -9 : 0, 99));
            line.resize(15, ' ');
            line += count.size() == 2 ? count[1] : ' ';
            line += count[0];
            line += " DOWNLOADED";
        }
        line += ",03-15-" + std::to_string(80 + uniform(rng, 0, 19)) + ",14:22,F" +
                std::to_string(uniform(rng, 1, shape.names)) + ".ZIP ,y, 0 , 227";
        line.resize(64, ' ');
        if (shape.oddLines) {
            const int odd = uniform(rng, 0, 99);
            if (odd < 3) line += std::string(uniform(rng, 20, 300), 'L');  // longer than a line buffer
            else if (odd < 6) line.resize(uniform(rng, 0, 30));            // no name, or no date
        }
        list += line;
        list += shape.oddLines ? kEnds[uniform(rng, 0, 5)] : "\r\n";
    }
    if (shape.endMark)
        list[static_cast<std::size_t>(uniform(rng, 0, static_cast<int>(list.size()) - 1))] = kEndOfFileMark;
    return list;
}

class ListCountTest : public TempDirTest {};

TEST_F(ListCountTest, PartsJoinToTheLineByLineCount) {
    Rng rng(2800);
    const Shape shapes[] = {{}, {.names = 2800}, {.endMark = true}, {.names = 40, .oddLines = false}, {.names = 2}};
    int round = 0;
    for (const Shape& shape : shapes)
        for (CountRules rules : {CountRules::Default, CountRules::SlashS})
            for (int threads : {2, 3, 5}) {
                const std::string label = "round " + std::to_string(++round);
                writeFile("dl.txt", randomList(rng, uniform(rng, 200, 6000), shape));
                const LineByLine expected = countLineByLine("dl.txt", rules);
                auto table = std::make_unique<FileTable>();
                // Parts of a few hundred bytes: many boundaries, some inside long lines.
                const auto counted = countListInParts("dl.txt", rules, {.threads = threads, .minimumPartBytes = 300},
                                                      *table);
                ASSERT_TRUE(counted) << label;
                EXPECT_EQ(counted->lines, expected.lines) << label;
                EXPECT_EQ(describe(std::vector<MasterRecord>(table->entries().begin(), table->entries().end())),
                          expected.entries)
                    << label;
            }
}

TEST_F(ListCountTest, CountsThatSaturateJoinAsLineByLine) {
    // One name downloaded 40,000 times and another 20,000 times: the first stops at 32767 in
    // every part it fills and in the whole.
    std::string list;
    for (int k = 0; k < 60000; ++k)
        list += std::string(k % 3 == 2 ? "(D),C ,03-15-91,14:22,B.ZIP ,y" : "(D),C ,03-15-91,14:22,A.ZIP ,y") + "\r\n";
    writeFile("dl.txt", list);
    auto table = std::make_unique<FileTable>();
    ASSERT_TRUE(countListInParts("dl.txt", CountRules::Default, {.threads = 4, .minimumPartBytes = 1000}, *table));
    EXPECT_EQ(describe(std::vector<MasterRecord>(table->entries().begin(), table->entries().end())),
              countLineByLine("dl.txt", CountRules::Default).entries);
    EXPECT_EQ((*table)[0].downloads, 32767);
    EXPECT_EQ((*table)[1].downloads, 20000);
}

TEST_F(ListCountTest, LeftToTheLineByLineCount) {
    Rng rng(5);
    struct Case {
        const char* what;
        Shape shape;
        CountRules rules;
        int lines;
        ListCounting counting;
    };
    const Case cases[] = {
        {"a written count below zero",
         {.negative = true},
         CountRules::SlashS,
         4000,
         {.threads = 3, .minimumPartBytes = 300}},
        {"more names than the table holds",
         {.names = 9000},
         CountRules::Default,
         12000,
         {.threads = 3, .minimumPartBytes = 300}},
        {"one thread", {}, CountRules::Default, 4000, {.threads = 1, .minimumPartBytes = 300}},
        {"too small to share out", {}, CountRules::Default, 10, {.threads = 4, .minimumPartBytes = 1 << 20}},
    };
    for (const Case& c : cases) {
        writeFile("dl.txt", randomList(rng, c.lines, c.shape));
        auto table = std::make_unique<FileTable>();
        EXPECT_FALSE(countListInParts("dl.txt", c.rules, c.counting, *table)) << c.what;
        EXPECT_EQ(table->size(), 0) << c.what;
    }
    auto table = std::make_unique<FileTable>();
    EXPECT_FALSE(
        countListInParts("", CountRules::Default, {.threads = 4, .minimumPartBytes = 1}, *table));  // standard input
    EXPECT_FALSE(countListInParts("missing.txt", CountRules::Default, {.threads = 4, .minimumPartBytes = 1}, *table));
}

TEST_F(ListCountTest, ProgressReportsAndABreakStopsEveryThread) {
    Rng rng(7);
    writeFile("dl.txt", randomList(rng, 20000, {.oddLines = false}));
    std::vector<std::int64_t> reported;
    auto table = std::make_unique<FileTable>();
    const auto counted = countListInParts(
        "dl.txt", CountRules::Default,
        {.threads = 2, .minimumPartBytes = 1000, .progress = [&](std::int64_t lines) { reported.push_back(lines); }},
        *table);
    ASSERT_TRUE(counted);
    ASSERT_FALSE(reported.empty());
    EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
    EXPECT_LE(reported.back(), counted->lines);

    // A report that throws ends the count with that exception; the threads are joined.
    struct Break {};
    auto stopped = std::make_unique<FileTable>();
    EXPECT_THROW(
        countListInParts("dl.txt", CountRules::Default,
                         {.threads = 3, .minimumPartBytes = 1000, .progress = [](std::int64_t) { throw Break{}; }},
                         *stopped),
        Break);
}

}  // namespace
}  // namespace korva::test
