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

std::vector<history::DayRow> rowsOf(DayTally& tally) {
    std::vector<history::DayRow> out;
    history::DayRowSource& rows = tally.sortedRows();
    while (const history::DayRow* r = rows.next()) out.push_back(*r);
    return out;
}

bool inKeyOrder(const history::DayRow& a, const history::DayRow& b) {
    const std::string x(a.nameView()), y(b.nameView());
    const auto byte = [](char p, char q) { return static_cast<unsigned char>(p) < static_cast<unsigned char>(q); };
    if (x != y) return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), byte);
    return a.day < b.day;
}

TEST(DayTallyTest, RowsInNameOrderThenDayWithTheirCounts) {
    DayTally tally;
    // Enough rows to make the table grow several times.
    for (int i = 0; i < 5000; ++i)
        tally.add(i % 2 == 0 ? "B.ZIP" : "A.ZIP", 20260000u + static_cast<unsigned>(i % 300 + 1), i % 3 == 0);
    tally.add("\xe9.ZIP", 20260101, false);                  // above ASCII: after the others
    tally.add("A", 20260101, false);                         // a prefix: first
    tally.add(std::string_view("A\0", 2), 20260101, false);  // a zero byte: after the prefix
    const auto rows = rowsOf(tally);
    ASSERT_EQ(rows.size(), 300u + 1 + 1 + 1);
    EXPECT_EQ(rows[0].nameView(), "A");
    EXPECT_EQ(rows[1].nameView(), std::string_view("A\0", 2));
    EXPECT_EQ(rows.back().nameView(), "\xe9.ZIP");
    std::int64_t downloads = 0, uploads = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (i > 0) {
            EXPECT_TRUE(inKeyOrder(rows[i - 1], rows[i])) << i;
        }
        downloads += rows[i].downloads;
        uploads += rows[i].uploads;
    }
    EXPECT_EQ(downloads + uploads, 5000 + 3);
    EXPECT_EQ(uploads, 1667);
}

TEST(DayTallyTest, ABoundedTableGivesTheRowsOfAnUnboundedOne) {
    // A table of 4096 slots goes to its scratch file many times over; the rows merged from it
    // are those of a table that holds them all, a key that went out several times summed once.
    DayTally bounded(4096), whole(std::size_t{1} << 20);
    std::uint32_t seed = 7;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string name = "F" + std::to_string(seed >> 8 & 511) + ".ZIP";
        const std::uint32_t day = 20260101 + (seed >> 20 & 7) * 100 + (seed >> 24 & 15);
        bounded.add(name, day, (seed & 3) == 0);
        whole.add(name, day, (seed & 3) == 0);
    }
    const auto a = rowsOf(bounded), b = rowsOf(whole);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GT(a.size(), 4096u * 3);
    for (std::size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(a[i].nameView(), b[i].nameView()) << i;
        ASSERT_EQ(a[i].day, b[i].day) << i;
        ASSERT_EQ(a[i].downloads, b[i].downloads) << i;
        ASSERT_EQ(a[i].uploads, b[i].uploads) << i;
    }
}

}  // namespace
}  // namespace korva::cli
