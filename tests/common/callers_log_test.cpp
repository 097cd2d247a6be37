// The callers log converter line by line: which lines give a download-list line and its exact
// bytes, the totals, the call carried from a date line to later transfers, the year rule, and
// lines whose block holds other bytes behind the line.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/callers_log.hpp"

namespace korva {
namespace {

// A download list line: the text padded with blanks to 64 characters.
std::string listLine(std::string_view text) {
    std::string s(text);
    s.resize(64, ' ');
    return s;
}

// A callers log date line with the date in columns 1-8, the time in 11-15 and the caller's name
// from column 19.
std::string dateLine(std::string_view date, std::string_view time, std::string_view rest) {
    return std::string(date) + "  " + std::string(time) + "   " + std::string(rest);
}
// A transfer line with the kind in columns 7-9 and the file name from column 11.
std::string transferLine(std::string_view kind, std::string_view rest) {
    return "      " + std::string(kind) + " " + std::string(rest);
}

// The download-list lines the converter gives for the log's lines, in order.
std::vector<std::string> convertAll(CallersLogConverter& conv, const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const auto& line : log)
        if (auto converted = conv.convert(line)) out.emplace_back(*converted);
    return out;
}

struct LineCase {
    const char* name;
    std::vector<std::string> log;   // the log's lines
    std::vector<std::string> list;  // expected list lines before padding
    long uploads, downloads;
};

const std::string kDate = dateLine("07-04-93", "09:05", "MARY JONES (Harbour City)");
const std::string kCaller = "(D),MARY JONES ,07-04-1993,09:05,";

class LineCaseTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineCaseTest, ConvertsToTheExpectedListLines) {
    const LineCase& c = GetParam();
    CallersLogConverter conv;
    std::vector<std::string> want;
    for (const auto& l : c.list) want.push_back(listLine(l));
    EXPECT_EQ(convertAll(conv, c.log), want);
    EXPECT_EQ(conv.uploads(), c.uploads);
    EXPECT_EQ(conv.downloads(), c.downloads);
}

const LineCase kLineCases[] = {
    {"OneDownload",
     {std::string(41, '*'), dateLine("03-15-91", "14:22", "FIRST LAST from Millbrook"), "     Baud rate 2400",
      transferLine("(D)", "FILE.ZIP  (2 min)")},
     {"(D),FIRST LAST ,03-15-1991,14:22,FILE.ZIP ,y, 0 , 227"},
     0,
     1},
    {"AbortedRightAfterTheNameBlankIsDropped", {kDate, transferLine("(D)", "FILE.ZIP Aborted")}, {}, 0, 0},
    {"AbortedAfterALongNameIsDropped", {kDate, transferLine("(U)", "LONGERNAME.ZIP Aborted (0 min)")}, {}, 0, 0},
    {"AbortedInCapitalsIsListed",
     {kDate, transferLine("(D)", "FILE.ZIP ABORTED")},
     {kCaller + "FILE.ZIP ,y, 0 , 227"},
     0,
     1},
    {"AbortedTwoBlanksAfterTheNameIsListed",
     {kDate, transferLine("(D)", "FILE.ZIP  Aborted")},
     {kCaller + "FILE.ZIP ,y, 0 , 227"},
     0,
     1},
    {"AbortedCutShortByTheLineEndIsListed",
     {kDate, transferLine("(D)", "FILE.ZIP Abort")},
     {kCaller + "FILE.ZIP ,y, 0 , 227"},
     0,
     1},
    {"AbortedBeyondColumn64IsNotSeen",
     {kDate, transferLine("(D)", std::string(50, 'N') + " Aborted")},
     {kCaller + std::string(12, 'N') + ",y, 0 , 227"},
     0,
     1},
    {"TwelveCharacterNameHasNoBlank",
     {kDate, transferLine("(D)", "ABCDEFGH.ZIP (3 min)")},
     {kCaller + "ABCDEFGH.ZIP,y, 0 , 227"},
     0,
     1},
    {"LongerNameIsCutToTwelve",
     {kDate, transferLine("(D)", "ABCDEFGHIJ.ZIP done")},
     {kCaller + "ABCDEFGHIJ.Z,y, 0 , 227"},
     0,
     1},
    {"NineCharacterNameKeepsItsBlank",
     {kDate, transferLine("(U)", "FILE1.ZIP x")},
     {"(U),MARY JONES ,07-04-1993,09:05,FILE1.ZIP ,y, 0 , 227"},
     1,
     0},
    {"NameAtTheLineEndHasNoBlank",
     {kDate, transferLine("(U)", "FILE1.ZIP")},
     {"(U),MARY JONES ,07-04-1993,09:05,FILE1.ZIP,y, 0 , 227"},
     1,
     0},
    {"EmptyNameAtTheLineEnd", {kDate, "      (D)"}, {kCaller + ",y, 0 , 227"}, 0, 1},
    {"SeparatorWithKindIsPassedOver",
     {kDate,
      "*****"
      "X(D) FILE.ZIP ",
      "******(U) FILE.ZIP "},
     {},
     0,
     0},
    {"FourStarsAreNoSeparator", {kDate, "****X (D) FILE.ZIP "}, {kCaller + "FILE.ZIP ,y, 0 , 227"}, 0, 1},
    {"OtherKindsAreNotTransfers",
     {kDate, transferLine("(d)", "A.ZIP "), transferLine("(X)", "B.ZIP "), " (D) C.ZIP "},
     {},
     0,
     0},
    {"CallerNameKeeps25Characters",
     {dateLine("12-31-99", "23:59", "ALEXANDRA-KATHERINA BARTHOLOMEW-SMYTHE of x"), transferLine("(D)", "A.ZIP x")},
     {"(D),ALEXANDRA-KATHERINA BARTH,12-31-1999,23:59,A.ZIP ,y, 0 , 227"},
     0,
     1},
    {"LongCallerAndTwelveCharacterNameCutTheTail",
     {dateLine("12-31-99", "23:59", "ALEXANDRA-KATHERINA BARTHOLOMEW-SMYTHE of x"),
      transferLine("(D)", "ABCDEFGH.ZIP x")},
     {"(D),ALEXANDRA-KATHERINA BARTH,12-31-1999,23:59,ABCDEFGH.ZIP,y, 0"},
     0,
     1},
    {"BlankInTheNameColumnCountsAsTheFirst",
     {dateLine("01-02-92", "08:00", " SYSOP here"), transferLine("(U)", "NEW.ARC x")},
     {"(U), SYSOP ,01-02-1992,08:00,NEW.ARC ,y, 0 , 227"},
     1,
     0},
    {"NameRunningToTheLineEndIsTakenWhole",
     {dateLine("01-02-92", "08:00", "SYSOP"), transferLine("(U)", "NEW.ARC x")},
     {"(U),SYSOP,01-02-1992,08:00,NEW.ARC ,y, 0 , 227"},
     1,
     0},
    {"ShortDateLineTakesWhatItHolds",
     {"03-1", transferLine("(D)", "A.ZIP x")},
     {"(D),,03-119,,A.ZIP ,y, 0 , 227"},
     0,
     1},
    {"TransferBeforeAnyDateLineHasEmptyCallFields",
     {transferLine("(D)", "EARLY.ZIP x"), kDate, transferLine("(D)", "LATER.ZIP x")},
     {"(D),,,,EARLY.ZIP ,y, 0 , 227", kCaller + "LATER.ZIP ,y, 0 , 227"},
     0,
     2},
    {"CallFieldsCarryOverUntilTheNextDateLine",
     {kDate, transferLine("(D)", "A.ZIP x"), "     Logged off", transferLine("(U)", "B.ZIP x"),
      dateLine("07-05-93", "10:15", "JIM BROWN x"), transferLine("(D)", "C.ZIP x")},
     {kCaller + "A.ZIP ,y, 0 , 227", "(U),MARY JONES ,07-04-1993,09:05,B.ZIP ,y, 0 , 227",
      "(D),JIM BROWN ,07-05-1993,10:15,C.ZIP ,y, 0 , 227"},
     1,
     2},
    {"DateLineWithAKindInColumns7To9IsAlsoATransfer",
     {"01-02-(D) F.ZIP   JOE X "},
     {"(D),JOE X ,01-02-19(D,F.ZIP,F.ZIP ,y, 0 , 227"},
     0,
     1},
    {"OnlyTheFirst64CharactersCount",
     {kDate + std::string(100, ' ') + "      (D) HIDDEN.ZIP x", transferLine("(D)", "SEEN.ZIP x")},
     {kCaller + "SEEN.ZIP ,y, 0 , 227"},
     0,
     1},
};

INSTANTIATE_TEST_SUITE_P(Lines, LineCaseTest, ::testing::ValuesIn(kLineCases),
                         [](const ::testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

TEST(CallersLogYear, TwoDigitYearsBelow80AreThisCentury) {
    const struct {
        const char* year;
        const char* date;
    } cases[] = {{"00", "01-05-2000"}, {"26", "01-05-2026"}, {"79", "01-05-2079"},
                 {"80", "01-05-1980"}, {"99", "01-05-1999"}, {"7X", "01-05-197X"}};
    for (const auto& c : cases) {
        CallersLogConverter conv;
        ASSERT_FALSE(conv.convert(dateLine(std::string("01-05-") + c.year, "10:00", "ANN LEE x")));
        EXPECT_EQ(conv.call().date, c.date) << c.year;
        EXPECT_EQ(conv.convert(transferLine("(D)", "A.ZIP x")).value(),
                  listLine(std::string("(D),ANN LEE ,") + c.date + ",10:00,A.ZIP ,y, 0 , 227"))
            << c.year;
    }
}

TEST(CallersLogCall, ASavedCallGoesOnInAnotherConverter) {
    CallersLogConverter first;
    EXPECT_EQ(first.call(), (CallersLogConverter::Call{}));
    convertAll(first, {kDate, transferLine("(D)", "A.ZIP x")});
    const CallersLogConverter::Call saved = first.call();
    EXPECT_EQ(saved, (CallersLogConverter::Call{"07-04-1993", "09:05", "MARY JONES "}));

    CallersLogConverter second;
    second.setCall(saved);
    EXPECT_EQ(second.convert(transferLine("(U)", "B.ZIP x")).value(),
              listLine("(U),MARY JONES ,07-04-1993,09:05,B.ZIP ,y, 0 , 227"));
    // The totals are the second converter's own.
    EXPECT_EQ(second.uploads(), 1);
    EXPECT_EQ(second.downloads(), 0);

    // Longer fields keep their first 10, 5 and 25 characters, as a date line would give them.
    second.setCall({"07-04-1993-extra", "09:05:30", std::string(30, 'N')});
    EXPECT_EQ(second.call(), (CallersLogConverter::Call{"07-04-1993", "09:05", std::string(25, 'N')}));
}

// A block handed over as a reader filled it holds bytes of earlier lines behind the line; they
// never change the result.  Lines built from the characters the rules look at, against the same
// line given as a view.
TEST(CallersLogBlock, BytesBehindTheLineAreNotPartOfIt) {
    std::mt19937 rng(1993);
    const std::string alphabet = " -*(DU)Aborted0123456789";
    CallersLogConverter byView, byBlock;
    for (int i = 0; i < 20000; ++i) {
        CallersLogConverter::LineBlock block;
        for (char& ch : block) ch = alphabet[rng() % alphabet.size()];
        std::string line(block.data(), rng() % 65);
        // Lines that the rules act on more often than chance gives.
        if (rng() % 3 == 0 && line.size() >= 9) line.replace(6, 3, rng() % 2 ? "(D)" : "(U)");
        if (rng() % 4 == 0 && line.size() >= 3) line[2] = '-';
        std::copy(line.begin(), line.end(), block.begin());
        const auto a = byView.convert(line);
        const auto b = byBlock.convert(block, line.size());
        ASSERT_EQ(a.has_value(), b.has_value()) << line;
        if (a) {
            ASSERT_EQ(*a, *b) << line;
            ASSERT_EQ(a->size(), 64u);
        }
        ASSERT_EQ(byView.call(), byBlock.call()) << line;
        ASSERT_LE(byView.call().caller.size(), 25u);
    }
    EXPECT_EQ(byView.downloads(), byBlock.downloads());
    EXPECT_EQ(byView.uploads(), byBlock.uploads());
    EXPECT_GT(byView.downloads() + byView.uploads(), 0);
}

TEST(TransferBytesTest, TheNumberBeforeBytesAnywhereOnTheLine) {
    const std::pair<std::string, std::int64_t> cases[] = {
        {"      (D) TIDECHRT.ZIP  123456 bytes", 123456},
        // Past the 64 characters that the conversion reads.
        {"      (D) A.ZIP" + std::string(60, ' ') + "77 bytes, 2400 cps", 77},
        {"      (U) 9BYTES.ZIP bytes  12 bytes", 12},
        {"      (D) A.ZIP Aborted after 3 min", 0},
        {"      (D) A.ZIP  many bytes", 0},
        {"      (D) A.ZIP  99999999999999999999 bytes", 0},
        // Where the word lies at the ends of the line, or is cut short.
        {"12 bytes", 12},
        {" bytes", 0},
        {"x bytes 5 bytes", 5},
        {"      (D) A.ZIP  12 byte", 0},
        {"      (D) A.ZIP  12 bytesb", 12},
        {"b", 0},
    };
    for (const auto& [line, bytes] : cases) EXPECT_EQ(transferBytes(line), bytes) << line;
}

}  // namespace
}  // namespace korva
