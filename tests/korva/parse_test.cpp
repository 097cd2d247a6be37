// The small parsers of korva: xferlog lines, the download-list line's day, and the tally's order.
#include <gtest/gtest.h>

#include "korva/night/day_tally.hpp"
#include "korva/night/night.hpp"
#include "common/xferlog.hpp"

namespace korva::cli {
namespace {

TEST(XferlogLineTest, FieldsAreTakenFromBothEnds) {
    using Kind = XferTransfer::Kind;
    struct Case {
        const char* line;
        bool valid;
        Kind kind;
        const char* date;
        const char* name;
    };
    const Case cases[] = {
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /srv/files/GAME.ZIP b _ o r ellen ftp 0 * c", true, Kind::Download,
         "12-21-2026", "GAME.ZIP"},
        {"Tue Jan  5 09:00:00 2027 1 host 10 /up/NEW.ZIP a _ i r greta ftp 0 * c", true, Kind::Upload, "01-05-2027",
         "NEW.ZIP"},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * i", true, Kind::Incomplete, "12-21-2026",
         "A.ZIP"},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ d r ellen ftp 0 * c", true, Kind::Deleted, "12-21-2026",
         "A.ZIP"},
        // A name with blanks, tabs between the fields.
        {"Mon Dec 21 22:10:05 2026\t3 host 4096 /f/MY  MAP.ZIP b _ o r ellen ftp 0 * c", true, Kind::Download,
         "12-21-2026", "MY  MAP.ZIP"},
        {"Mon Dec 21 22:10:05 26 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c", false, Kind::Download, "", ""},
        {"Mon Dez 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c", false, Kind::Download, "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ x r ellen ftp 0 * c", false, Kind::Download, "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * z", false, Kind::Download, "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/ b _ o r ellen ftp 0 * c", false, Kind::Download, "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 b _ o r ellen ftp 0 * c", false, Kind::Download, "", ""},
        {"", false, Kind::Download, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto t = parseXferLine(c.line);
        ASSERT_EQ(t.has_value(), c.valid);
        if (!t) continue;
        EXPECT_EQ(t->kind, c.kind);
        EXPECT_EQ(t->date, c.date);
        EXPECT_EQ(t->baseName, c.name);
    }
}

TEST(XferlogLineTest, ListLineHasTheConvertersLayout) {
    std::string expected = "(D),ellen ,12-21-2026,22:10,GAME.ZIP,y, 0 , 227";
    expected.resize(64, ' ');
    EXPECT_EQ(formatListLine(false, "ellen", "12-21-2026", "22:10", "GAME.ZIP"), expected);
    const std::string cut = formatListLine(true, std::string(40, 'u'), "12-21-2026", "22:10", "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(cut.size(), 64u);
    EXPECT_EQ(cut.substr(0, 30), "(U)," + std::string(24, 'u') + " ,");
    EXPECT_NE(cut.find(",ABCDEFGHIJKL,"), std::string::npos);
}

TEST(ListLineDayTest, DayOfTheDateFieldOrZero) {
    EXPECT_EQ(dayOfListLine("(D),ELLEN MARSH ,03-11-1991,18:47,TIDECHRT.ZIP,y, 0 , 227"), 19910311u);
    EXPECT_EQ(dayOfListLine("(D),X ,12-31-2026,00:00,A,y"), 20261231u);
    for (const char* bad : {"(D),X ,13-01-2026,00:00,A", "(D),X ,12-00-2026,00:00,A", "(D),X ,,00:00,A",
                            "(D),X ,1a-01-2026,00:00,A", "(D)", "(D),X ,12-01-20"}) {
        EXPECT_EQ(dayOfListLine(bad), 0u) << bad;
    }
}

TEST(DayTallyTest, RowsInNameOrderThenDayWithTheirCounts) {
    DayTally tally;
    // Enough rows to make the table grow several times.
    for (int i = 0; i < 5000; ++i)
        tally.add(i % 2 == 0 ? "B.ZIP" : "A.ZIP", 20260000u + static_cast<unsigned>(i % 300 + 1), i % 3 == 0);
    tally.add("\xe9.ZIP", 20260101, false);                  // above ASCII: after the others
    tally.add("A", 20260101, false);                         // a prefix: first
    tally.add(std::string_view("A\0", 2), 20260101, false);  // a zero byte: after the prefix
    const auto rows = tally.sortRows();
    ASSERT_EQ(rows.size(), 300u + 1 + 1 + 1);
    EXPECT_EQ(rows[0].nameView(), "A");
    EXPECT_EQ(rows[1].nameView(), std::string_view("A\0", 2));
    EXPECT_EQ(rows.back().nameView(), "\xe9.ZIP");
    std::int64_t downloads = 0, uploads = 0;
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const std::string a(rows[i - 1].nameView()), b(rows[i].nameView());
        EXPECT_TRUE(std::lexicographical_compare(
                        a.begin(), a.end(), b.begin(), b.end(),
                        [](char x, char y) { return static_cast<unsigned char>(x) < static_cast<unsigned char>(y); }) ||
                    (a == b && rows[i - 1].day < rows[i].day));
    }
    for (const history::DayRow& r : rows) {
        downloads += r.downloads;
        uploads += r.uploads;
    }
    EXPECT_EQ(downloads + uploads, 5000 + 3);
    EXPECT_EQ(uploads, 1667);
}

}  // namespace
}  // namespace korva::cli
