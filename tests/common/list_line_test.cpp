// The download-list line parser: the fields a line yields, its increment under both rule sets,
// and the same results from a line in the reader's buffer with other bytes behind it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/list_line.hpp"
#include "common/number.hpp"
#include "support/test_support.hpp"

namespace korva::test {
namespace {

struct ParseCase {
    const char* what;
    std::string line;
    std::string kind, date, name;
    bool hasName;
};

TEST(ParseListLine, WhatALineYields) {
    const ParseCase cases[] = {
        {"the example line", "(D),FIRST LAST ,03-15-1991,14:22,FILE.ZIP ,y, 0 , 227           ", "(D)", "910315",
         "FILE.ZIP    ", true},
        {"no blank after the name", "(U),A B ,12-01-1990,09:00,FILE.ZIP,y, 0 , 227", "(U)", "901201", "FILE.ZIP    ",
         true},
        {"12-character name", "(D),A B ,03-15-1991,14:22,ABCDEFGH.ZIP,y, 0 , 227", "(D)", "910315", "ABCDEFGH.ZIP",
         true},
        {"longer name", "(D),A B ,03-15-1991,14:22,ABCDEFGHIJ.ZIPX,y", "(D)", "910315", "ABCDEFGHIJ.Z", true},
        {"11 characters and the comma", "(D),A B ,03-15-1991,14:22,ABCDEFG.ZIP,y", "(D)", "910315", "ABCDEFG.ZIP ",
         true},
        {"empty name field", "(D),A B ,03-15-1991,14:22,,y, 0 , 227", "(D)", "910315", "            ", true},
        {"no fifth comma", "(D),A B ,03-15-1991,14:22,NAME", "(D)", "910315", "NAME        ", true},
        {"fourth comma at the end", "(D),A B ,03-15-1991,14:22,", "(D)", "910315", "            ", true},
        {"no fourth comma", "(D),A B ,03-15-1991,14:22", "(D)", "910315", "", false},
        {"one comma", "(D),A B 03-15-1991", "(D)", "", "", false},
        {"empty line", "", "", "", "", false},
        {"short kind", "(D", "(D", "", "", false},
        // Date characters past the end of the line are absent.
        {"short date", "(D),a,b,c,d", "(D)", "b,,d", "d           ", true},
        // A comma in the caller's name moves the fields: the date comes from the wrong place
        // and the time is taken as the name.
        {"comma in the caller", "(D),LAST, FIRST ,03-15-1991,14:22,FILE.ZIP ,y", "(D)", "03 FRS", "14:22       ", true},
        {"case kept", "(D),A B ,03-15-1991,14:22,file.zip ,y", "(D)", "910315", "file.zip    ", true},
        // Only the first 79 characters are the line: a name that starts at character 76 keeps 4.
        {"name at the end of 79", "(D)," + std::string(66, 'x') + ",d,t,ABCDEFGH", "(D)", "d,,A", "ABCD        ", true},
    };
    for (const auto& c : cases) {
        const ListLine got = parseListLine(c.line, CountRules::Default);
        EXPECT_EQ(got.kind.str(), c.kind) << c.what;
        EXPECT_EQ(got.date.str(), c.date) << c.what;
        EXPECT_EQ(got.hasName, c.hasName) << c.what;
        EXPECT_EQ(got.upload, c.kind == "(U)") << c.what;
        if (c.hasName) {
            EXPECT_EQ(got.name.str(), c.name) << c.what;
        }
        // The texts keep their promise of zeroed bytes behind the length.
        for (std::size_t k = got.date.size(); k < 6; ++k) EXPECT_EQ(got.date.chars[k], '\0') << c.what;
    }
}

TEST(ParseListLine, Increments) {
    // Columns 16 and 17 lie in the caller field of this line.
    const std::string base = "(D),CALLER NAME XX,03-15-1991,14:22,FILE.ZIP ,DOWNLOADED";
    struct Case {
        const char* what;
        std::string kind;
        char col16, col17;
        bool downloaded;
        int slashS, byDefault;
    };
    const Case cases[] = {
        {"plain download", "(D)", '1', '2', false, 1, 1},
        {"column 17 then 16", "(D)", '1', '2', true, 21, 1},
        {"one digit in 17", "(D)", ' ', '5', true, 5, 1},
        {"one digit in 16", "(D)", '7', ' ', true, 7, 1},
        {"both blank", "(D)", ' ', ' ', true, 0, 1},
        {"not a number", "(D)", 'x', '1', true, 0, 1},
        {"sign in 17", "(D)", '3', '-', true, -3, 1},
        {"sign in 16", "(D)", '-', '3', true, 0, 1},
        {"upload", "(U)", '9', '9', true, 1, 0},
        {"other kind", "(X)", '9', '9', true, 0, 1},
        {"other kind, plain", "ABC", ' ', ' ', false, 0, 1},
    };
    for (const auto& c : cases) {
        std::string line = base;
        line.replace(0, 3, c.kind);
        line[15] = c.col16;
        line[16] = c.col17;
        if (!c.downloaded) line.resize(line.size() - std::string("DOWNLOADED").size());
        EXPECT_EQ(parseListLine(line, CountRules::SlashS).increment, c.slashS) << c.what;
        EXPECT_EQ(parseListLine(line, CountRules::Default).increment, c.byDefault) << c.what;
    }
    // "DOWNLOADED" must be exact.
    std::string lower = base;
    lower.replace(lower.find("DOWNLOADED"), 10, "downloaded");
    lower[15] = '4';
    lower[16] = '4';
    EXPECT_EQ(parseListLine(lower, CountRules::SlashS).increment, 1);
    // A line shorter than column 17.
    EXPECT_EQ(parseListLine("(D)DOWNLOADED  3", CountRules::SlashS).increment, 3);
}

bool sameLine(const ListLine& a, const ListLine& b) {
    return a.hasName == b.hasName && a.upload == b.upload && a.increment == b.increment && a.kind == b.kind &&
           a.date == b.date && a.name == b.name && a.date.chars == b.date.chars && a.name.chars == b.name.chars;
}

// The parser's rules read one character at a time, for the randomized comparison below.
ListLine referenceParse(std::string line, CountRules rules) {
    line = line.substr(0, kListLineCapacity);
    ListLine out;
    out.kind = line.substr(0, 3);
    out.upload = out.kind.view() == "(U)";
    if (rules == CountRules::Default) {
        out.increment = out.upload ? 0 : 1;
    } else if (out.kind.view() == "(D)") {
        out.increment = 1;
        if (line.find("DOWNLOADED") != std::string::npos) {
            std::string digits;  // columns 17 and 16, blanks dropped
            for (std::size_t col : {17, 16})
                if (col <= line.size() && line[col - 1] != ' ') digits += line[col - 1];
            const auto number = parseNumber(digits, kCountNumber);
            out.increment = number ? static_cast<std::int16_t>(*number) : std::int16_t{0};
        }
    } else {
        out.increment = out.upload ? 1 : 0;
    }
    std::vector<std::size_t> commas;
    for (std::size_t k = 0; k < line.size(); ++k)
        if (line[k] == ',') commas.push_back(k);
    if (commas.size() < 2) return out;
    const std::size_t c = commas[1];
    std::string date;
    for (std::size_t offset : {9, 10, 1, 2, 4, 5})
        if (c + offset < line.size()) date += line[c + offset];
    out.date = date;
    if (commas.size() < 4) return out;
    std::string name;
    for (std::size_t k = commas[3] + 1; k < line.size() && name.size() < 12; ++k) {
        name += line[k] == ',' ? ' ' : line[k];
        if (line[k] == ',') break;
    }
    name.resize(12, ' ');
    out.name = name;
    out.hasName = true;
    return out;
}

bool sameFields(const ListLine& a, const ListLine& b) {
    return a.hasName == b.hasName && a.upload == b.upload && a.increment == b.increment && a.kind == b.kind &&
           a.date == b.date && a.name == b.name;
}

// Random lines of up to 90 characters with commas anywhere (beyond column 64 too), names of
// every length, kinds, digits and "DOWNLOADED": the fields and the increment are what the rules
// read one character at a time give.
TEST(ParseListLine, AgreesWithTheRulesOnRandomLines) {
    std::mt19937 rng(1991);
    const std::string pieces[] = {",", ",", ",,", "(D)",        "(U)",        "(X)", "A", "NAME.ZIP", "ABCDEFGHIJKLMN",
                                  " ", "1", "-",  "03-15-1991", "DOWNLOADED", "  ",  "9"};
    for (int trial = 0; trial < 20000; ++trial) {
        std::string line;
        const std::size_t length = rng() % 91;
        while (line.size() < length) line += pieces[rng() % std::size(pieces)];
        if (trial % 3 == 0) line = "(D),A B ,03-15-1991,14:22," + line;
        for (CountRules rules : {CountRules::Default, CountRules::SlashS})
            ASSERT_TRUE(sameFields(parseListLine(line, rules), referenceParse(line, rules))) << '"' << line << '"';
    }
}

class LineBufferTest : public TempDirTest {};

TEST_F(LineBufferTest, BytesBehindAReadLineDoNotCount) {
    // Short lines after long ones: the reader copies a block of 64 bytes along with a short
    // line, so the buffer holds commas and names of other lines behind it.
    std::mt19937 rng(11);
    const char alphabet[] = {',', ',', ',', 'A', 'b', ' ', '-', '1', '(', 'D', 'U', ')'};
    std::string file;
    std::vector<std::string> lines;
    for (int k = 0; k < 3000; ++k) {
        std::string line;
        for (auto n = rng() % 100; n > 0; --n) line.push_back(alphabet[rng() % sizeof alphabet]);
        if (k % 7 == 0) line = "(D),A B ,03-15-1991,14:22,NAME" + std::to_string(k) + ",y";
        lines.push_back(line.substr(0, kListLineCapacity));
        file += line + "\r\n";
    }
    writeFile("list.txt", file);
    TextReader in;
    in.open("list.txt");
    ListLineBuffer buffer;
    ListLine parsed;  // parsed in place, line after line, as the reading loop does
    for (const auto& want : lines) {
        ASSERT_FALSE(in.eof());
        buffer.read(in);
        ASSERT_EQ(buffer.view(), want);
        for (CountRules rules : {CountRules::Default, CountRules::SlashS}) {
            parseListLine(buffer, rules, parsed);
            ASSERT_TRUE(sameLine(parsed, parseListLine(want, rules))) << want;
        }
    }
}

}  // namespace
}  // namespace korva::test
