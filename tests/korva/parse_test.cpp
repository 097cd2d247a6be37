// The small parsers of korva: xferlog lines, the download-list line's day, and the tally's order.
#include <gtest/gtest.h>

#include "korva/night/day_tally.hpp"
#include "korva/night/night.hpp"
#include "common/download_list.hpp"
#include "common/xferlog.hpp"

namespace korva::cli {
namespace {

TEST(XferlogLineTest, FieldsAreTakenFromBothEnds) {
    using Kind = XferTransfer::Kind;
    struct Case {
        const char* line;
        XferLine result;
        Kind kind;
        const char* date;
        const char* name;
        const char* user;
    };
    constexpr XferLine T = XferLine::Transfer, No = XferLine::NotOne, Bad = XferLine::ImpossibleDate;
    const Case cases[] = {
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /srv/files/GAME.ZIP b _ o r ellen ftp 0 * c", T, Kind::Download,
         "12-21-2026", "GAME.ZIP", "ellen"},
        {"Tue Jan  5 09:00:00 2027 1 host 10 /up/NEW.ZIP a _ i r greta ftp 0 * c", T, Kind::Upload, "01-05-2027",
         "NEW.ZIP", "greta"},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * i", T, Kind::Incomplete, "12-21-2026",
         "A.ZIP", "ellen"},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ d r ellen ftp 0 * c", T, Kind::Deleted, "12-21-2026",
         "A.ZIP", "ellen"},
        // A name with blanks, tabs between the fields; a name with a comma stays as it is here.
        {"Mon Dec 21 22:10:05 2026\t3 host 4096 /f/MY  MAP.ZIP b _ o r ellen ftp 0 * c", T, Kind::Download,
         "12-21-2026", "MY  MAP.ZIP", "ellen"},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /pub/notes,1.txt b _ o r ev,il ftp 0 * c", T, Kind::Download,
         "12-21-2026", "notes,1.txt", "ev,il"},
        // An anonymous login: its user field is the password it gave.
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o a guest@example.org ftp 0 * c", T, Kind::Download,
         "12-21-2026", "A.ZIP", "guest@example.org"},
        // A leap day is a day; Feb 29 of another year, Feb 31, month 13 (no month name) and years
        // outside 1980-2079 are not.
        {"Thu Feb 29 10:00:00 2024 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", T, Kind::Download, "02-29-2024", "A.ZIP",
         "ellen"},
        {"Thu Feb 29 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Thu Feb 31 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Thu Dec 00 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Thu Jan  1 10:00:00 1979 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Thu Jan  1 10:00:00 2080 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Mon Dez 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c", Bad, Kind::Download, "", "", ""},
        {"Mon Dec 21 22:10:05 26 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c", No, Kind::Download, "", "", ""},
        {"Mon Dec 21 2x:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c", No, Kind::Download, "", "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ x r ellen ftp 0 * c", No, Kind::Download, "", "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * z", No, Kind::Download, "", "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 /f/ b _ o r ellen ftp 0 * c", No, Kind::Download, "", "", ""},
        {"Mon Dec 21 22:10:05 2026 3 host 4096 b _ o r ellen ftp 0 * c", No, Kind::Download, "", "", ""},
        {"", No, Kind::Download, "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        XferTransfer t;
        ASSERT_EQ(parseXferLine(c.line, t), c.result);
        if (c.result != T) continue;
        EXPECT_EQ(t.kind, c.kind);
        EXPECT_EQ(t.dateText(), c.date);
        EXPECT_EQ(t.baseName, c.name);
        EXPECT_EQ(t.user, c.user);
        EXPECT_EQ(t.anonymous, t.user == "guest@example.org");
        EXPECT_EQ(t.bytes, std::string_view(c.line).find(" 4096 ") != std::string_view::npos ? 4096 : t.bytes);
    }
}

TEST(XferlogLineTest, ListLineHasTheConvertersLayoutAndOnlyListableBytes) {
    char line[kListLineLength];
    std::string expected = "(D),ellen ,12-21-2026,22:10,GAME.ZIP,y, 0 , 227";
    expected.resize(64, ' ');
    EXPECT_EQ(writeXferListLine(false, "ellen", "12-21-2026", "22:10", "GAME.ZIP", line), 0);
    EXPECT_EQ(std::string_view(line, sizeof line), expected);

    EXPECT_EQ(writeXferListLine(true, std::string(40, 'u'), "12-21-2026", "22:10", "ABCDEFGHIJKLMNOP", line), 0);
    const std::string_view cut(line, sizeof line);
    EXPECT_EQ(cut.substr(0, 30), "(U)," + std::string(24, 'u') + " ,");
    EXPECT_NE(cut.find(",ABCDEFGHIJKL,"), std::string::npos);

    // A comma, a byte 26 or another control byte in a name or user: "_", and no field shifts.
    EXPECT_EQ(writeXferListLine(false, "ev,il", "12-21-2026", "22:10",
                                std::string("no\x1a"
                                            "t,1\t.txt"),
                                line),
              2);
    expected = "(D),ev_il ,12-21-2026,22:10,no_t_1_.txt,y, 0 , 227";
    expected.resize(64, ' ');
    EXPECT_EQ(std::string_view(line, sizeof line), expected);
    // A byte behind the 12 that are kept still counts as replaced.
    EXPECT_EQ(writeXferListLine(false, "ellen", "12-21-2026", "22:10", "ABCDEFGHIJKLM,", line), 1);
}

// The month comes first in the field and the result is year * 10000 + month * 100 + day:
// 03-11-1991 gives 19910311.
TEST(ListLineDayTest, DayOfTheDateFieldOrZero) {
    EXPECT_EQ(dayOfListLine("(D),ELLEN MARSH ,03-11-1991,18:47,TIDECHRT.ZIP,y, 0 , 227"), 19910311u);
    EXPECT_EQ(dayOfListLine("(D),X ,12-31-2026,00:00,A,y"), 20261231u);
    for (const char* bad : {"(D),X ,13-01-2026,00:00,A", "(D),X ,12-00-2026,00:00,A", "(D),X ,,00:00,A",
                            "(D),X ,1a-01-2026,00:00,A", "(D)", "(D),X ,12-01-20"}) {
        EXPECT_EQ(dayOfListLine(bad), 0u) << bad;
    }
}

template <typename Tally>
std::vector<history::DayRow> rowsOf(Tally& tally) {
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
    // So are those of a tally in parts, each part a bounded table merged on its own thread.
    DayTally bounded(4096), whole(std::size_t{1} << 20);
    DayTallies two(2, 2 * 4096), three(3, 3 * 4096), five(5, 5 * 4096);
    std::uint32_t seed = 7;
    for (int i = 0; i < 60000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const std::string name = "F" + std::to_string(seed >> 8 & 511) + ".ZIP";
        const std::uint32_t day = 20260101 + (seed >> 20 & 7) * 100 + (seed >> 24 & 15);
        const bool upload = (seed & 3) == 0;
        bounded.add(name, day, upload, i);
        whole.add(name, day, upload, i);
        for (DayTallies* parts : {&two, &three, &five}) parts->part(parts->partOf(name)).add(name, day, upload, i);
    }
    const auto b = rowsOf(whole);
    ASSERT_GT(b.size(), 4096u * 3);
    for (const auto& a : {rowsOf(bounded), rowsOf(two), rowsOf(three), rowsOf(five)}) {
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_EQ(a[i].nameView(), b[i].nameView()) << i;
            ASSERT_EQ(a[i].day, b[i].day) << i;
            ASSERT_EQ(a[i].downloads, b[i].downloads) << i;
            ASSERT_EQ(a[i].uploads, b[i].uploads) << i;
            ASSERT_EQ(a[i].bytes, b[i].bytes) << i;
        }
    }
    // A merge given up after its first row (a commit that failed) ends with its parts' threads
    // waiting to hand more rows over.
    DayTallies given(3, 3 * 4096);
    for (int i = 0; i < 40000; ++i) {
        const std::string name = "F" + std::to_string(i % 700);
        given.part(given.partOf(name)).add(name, 20260101 + static_cast<std::uint32_t>(i % 28), false);
    }
    EXPECT_NE(given.sortedRows().next(), nullptr);
}

}  // namespace
}  // namespace korva::cli
