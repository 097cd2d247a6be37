// The xferlog parser and list-line writer against the reference implementation (taken apart word
// by word, one character at a time): the same verdict for every line, the same fields (views at
// the same place in the line), the same list line and count of replaced fields.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/download_list.hpp"
#include "common/xferlog.hpp"
#include "support/xferlog_reference.hpp"

namespace korva {
namespace {

std::string show(std::string_view line) {
    std::string out;
    for (const char c : line) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 32 && b < 127) out += c;
        else out += "\\x" + std::string(1, "0123456789abcdef"[b >> 4]) + "0123456789abcdef"[b & 15];
    }
    return out + " (" + std::to_string(line.size()) + " bytes)";
}

void expectListLinesEqual(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                          std::string_view name) {
    char got[kListLineLength], want[kListLineLength];
    const int gotReplaced = writeXferListLine(upload, caller, date, time, name, got);
    const int wantReplaced = reference::writeXferListLine(upload, caller, date, time, name, want);
    EXPECT_EQ(gotReplaced, wantReplaced) << show(caller) << " / " << show(name);
    EXPECT_EQ(std::string_view(got, sizeof got), std::string_view(want, sizeof want))
        << show(caller) << " / " << show(name);
}

// Parses `line` both ways and expects the same; returns the verdict.
XferLine expectSameAsReference(std::string_view line) {
    XferTransfer got, want;
    const XferLine verdict = parseXferLine(line, got);
    EXPECT_EQ(verdict, reference::parseXferLine(line, want)) << show(line);
    if (verdict != XferLine::Transfer || testing::Test::HasFailure()) return verdict;
    EXPECT_EQ(got.kind, want.kind) << show(line);
    EXPECT_EQ(got.dateText(), want.dateText()) << show(line);
    EXPECT_EQ(got.timeText(), want.timeText()) << show(line);
    EXPECT_EQ(got.day, want.day) << show(line);
    EXPECT_EQ(got.bytes, want.bytes) << show(line);
    EXPECT_EQ(got.anonymous, want.anonymous) << show(line);
    // The views are the same bytes of the line, not only equal texts.
    EXPECT_EQ(got.baseName.data(), want.baseName.data()) << show(line);
    EXPECT_EQ(got.baseName.size(), want.baseName.size()) << show(line);
    EXPECT_EQ(got.user.data(), want.user.data()) << show(line);
    EXPECT_EQ(got.user.size(), want.user.size()) << show(line);
    const bool upload = got.kind == XferTransfer::Kind::Upload;
    expectListLinesEqual(upload, got.user, got.dateText(), got.timeText(), got.baseName);
    // The transfer's own list line, written with what the parser found of its bytes.
    char fromTransfer[kListLineLength], wanted[kListLineLength];
    EXPECT_EQ(writeXferListLine(got, fromTransfer),
              reference::writeXferListLine(upload, want.user, want.dateText(), want.timeText(), want.baseName, wanted))
        << show(line);
    EXPECT_EQ(std::string_view(fromTransfer, sizeof fromTransfer), std::string_view(wanted, sizeof wanted))
        << show(line);
    return verdict;
}

const std::string kDate = "Mon Dec 21 22:10:05 2026";
std::string lineWith(std::string_view name, std::string_view direction, std::string_view access, std::string_view user,
                     std::string_view status) {
    return kDate + " 3 host 4096 " + std::string(name) + " b _ " + std::string(direction) + " " + std::string(access) +
           " " + std::string(user) + " ftp 0 * " + std::string(status);
}

TEST(XferlogEquivalenceTest, HostileAndOrdinaryLines) {
    std::vector<std::string> lines = {
        "",
        " ",
        "\t\t  \t",
        lineWith("/srv/files/GAME.ZIP", "o", "r", "ellen", "c"),
        // Tabs, runs of blanks, blanks at both ends.
        "Mon\tDec\t21\t22:10:05\t2026\t3\thost\t4096\t/f/A.ZIP\tb\t_\to\tr\tellen\tftp\t0\t*\tc",
        "  Tue  Jan   5 09:00:00 2027  1 host 10   /up/NEW.ZIP  a _ i r greta ftp 0 * c \t ",
        // Names with blanks, with no directory, ending in a slash, a slash only, slashes in the host.
        lineWith("/f/MY  MAP.ZIP", "o", "r", "ellen", "c"),
        lineWith("/f/ LEAD.ZIP", "o", "r", "ellen", "c"),
        lineWith("/a b/c d/e f", "o", "r", "ellen", "c"),
        lineWith("PLAIN.ZIP", "o", "r", "ellen", "c"),
        lineWith("/f/", "o", "r", "ellen", "c"),
        lineWith("/", "o", "r", "ellen", "c"),
        kDate + " 3 a/b/c 4096 NAME b _ o r ellen ftp 0 * c",
        kDate + " 3 host /9/ NAME b _ o r ellen ftp 0 * c",
        // Missing fields: no name, one field short behind it, only the fields.
        kDate + " 3 host 4096 b _ o r ellen ftp 0 * c",
        kDate + " 3 host 4096 /f/A.ZIP _ o r ellen ftp 0 * c",
        kDate + " 3 host 4096",
        kDate,
        "a b c d e f g h i j k l m n o p q r",
        "a b c d e f g h i j k l m n o p q",
        // Commas, control bytes and bytes above 127 in the user and the name.
        lineWith("/pub/notes,1.txt", "o", "r", "ev,il", "c"),
        lineWith("/pub/no\x1at\x01.txt", "o", "r", "\x7f\x1b[2J", "c"),
        lineWith("/pub/\xe9t\xe9\xff.zip", "i", "r", "j\xf6rg", "c"),
        lineWith("/pub/A_VERY_LONG_NAME,WITH_A_COMMA_LATE.zip", "o", "r", "ellen", "c"),
        lineWith("/pub/X.ZIP", "o", "r", "a.user.with.a.long.login,name", "c"),
        lineWith("/pub/X.ZIP", "o", "r", "a.user.with.a.long.login.name.and.more\x02", "c"),
        // Sizes: not a number, 18 and 19 digits, a sign.
        kDate + " 3 host 12x4 /f/A.ZIP b _ o r ellen ftp 0 * c",
        kDate + " 3 host 999999999999999999 /f/A.ZIP b _ o r ellen ftp 0 * c",
        kDate + " 3 host 9999999999999999999 /f/A.ZIP b _ o r ellen ftp 0 * c",
        kDate + " 3 host -5 /f/A.ZIP b _ o r ellen ftp 0 * c",
        // Dates: impossible days, years outside the range, malformed words.
        "Thu Feb 29 10:00:00 2024 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Feb 29 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Feb 29 10:00:00 2000 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Feb 29 10:00:00 2100 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Apr 31 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 00 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 007 10:00:00 2026 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Jan 1 10:00:00 1979 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Jan 1 10:00:00 1980 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 31 23:59:59 2079 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Jan 1 10:00:00 2080 3 host 1 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dez 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu December 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu dec 21 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 22:10:05 26 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 22:10:05 20x6 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 2a 22:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 2x:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 22-10-05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 22:10:5 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        "Thu Dec 21 99:99:99 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
        // A bad month and a bad clock: the clock decides (NotOne before ImpossibleDate).
        "Thu Dez 21 2x:10:05 2026 3 host 4096 /f/A.ZIP b _ o r ellen ftp 0 * c",
    };
    // Every status, direction and access mode, with the near misses.
    for (const char* status : {"c", "i", "x", "cc", "C"})
        for (const char* direction : {"o", "i", "d", "x", "oo", "O"})
            for (const char* access : {"r", "a", "g", "aa"})
                lines.push_back(lineWith("/f/A.ZIP", direction, access, "guest@example.org", status));
    // Lengths around the blocks of 64 and the masks' reach, the name growing a byte at a time.
    for (std::size_t k = 0; k < 240; ++k) {
        lines.push_back(lineWith("/p/" + std::string(k, 'N'), "o", "r", "ellen", "c"));
        lines.push_back(lineWith("/p/" + std::string(k, 'N') + "/", "o", "r", "ellen", "c"));
        lines.push_back(lineWith("/" + std::string(k, '/') + "X", "o", "r", "ellen", "c"));
        lines.push_back(lineWith("/p/" + std::string(k, ' ') + "X", "o", "r", "ellen", "c"));
    }
    // Lines far longer than a mask: a long name and a long user.
    lines.push_back(lineWith("/p/" + std::string(5000, 'L') + "/LAST.ZIP", "o", "r", "ellen", "c"));
    lines.push_back(lineWith("/p/LAST.ZIP", "o", "r", std::string(3000, 'u'), "c"));

    int transfers = 0;
    for (const std::string& line : lines) transfers += expectSameAsReference(line) == XferLine::Transfer;
    EXPECT_GT(transfers, 700);  // the table reaches the fields, not only the early refusals
}

// Lines made of pieces of good lines, the pieces' separators, and bytes of every kind, then cut
// or damaged at random places; each compared with the reference.
TEST(XferlogEquivalenceTest, GeneratedLines) {
    std::mt19937 rng(20261221);
    // The first of each list (a good value) half the time, any of them otherwise.
    auto pick = [&rng](const std::vector<std::string>& from) { return from[rng() % 2 ? 0 : rng() % from.size()]; };
    const std::vector<std::string> weekdays = {"Mon", "Tue", "Sun", "X", ""};
    const std::vector<std::string> months = {"Jan", "Feb", "Apr", "Dec", "Dez", "jan", "Febr"};
    const std::vector<std::string> days = {"1", "01", "5", "28", "29", "30", "31", "00", "32", "123", "a"};
    const std::vector<std::string> clocks = {"22:10:05", "00:00:00", "23:59:59", "2:10:05", "22:10:0x", "22-10-05"};
    const std::vector<std::string> years = {"2026", "2024", "1980", "2079", "1979", "2080", "26", "2o26"};
    const std::vector<std::string> sizes = {"4096", "0", "999999999999999999", "12345678901234567890", "x", "-1"};
    const std::vector<std::string> hosts = {"host", "harbour.example", "10.0.0.1", "a/b", "::1"};
    const std::vector<std::string> paths = {
        "/pub/files/GAME.ZIP",           "/f/MY MAP.ZIP", "NAME", "/f/", "/a,b/c,d", "/pub/\xe9\xff", "/x/\x1a\x01",
        "/pub/LONGER_THAN_TWELVE.tar.gz"};
    const std::vector<std::string> flags = {"b", "a", "_", "C", "U", "T"};
    const std::vector<std::string> directions = {"o", "i", "d", "x"};
    const std::vector<std::string> accesses = {"r", "a", "g"};
    const std::vector<std::string> users = {
        "ellen", "guest@example.org", "ev,il", "a\tb", "\x7f", "", "a.very.long.user.name.for.the.caller.field"};
    const std::vector<std::string> statuses = {"c", "i", "x"};
    const std::vector<std::string> blanks = {" ", " ", " ", "  ", "\t", " \t "};
    const std::string noise = std::string("aZ09 \t,/:_\x01\x1a\x7f\x80\xe9\xff", 16);

    std::size_t seen[3] = {};  // of each verdict
    for (int i = 0; i < 30000 && !HasFailure(); ++i) {
        const std::vector<std::string> fields = {
            pick(weekdays), pick(months), pick(days),  pick(clocks), pick(years), "3",
            pick(hosts),    pick(sizes),  pick(paths), pick(flags),  "_",         pick(directions),
            pick(accesses), pick(users),  "ftp",       "0",          "*",         pick(statuses)};
        std::string line;
        if (rng() % 8 == 0) line += pick(blanks);
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (f > 0) line += pick(blanks);
            line += fields[f];
            // Now and then a directory of many bytes, to carry the line over a block or past the masks.
            if (f == 8 && rng() % 6 == 0) line.insert(line.size() - fields[f].size(), std::string(rng() % 200, 'D'));
        }
        if (rng() % 8 == 0) line += pick(blanks);
        switch (rng() % 6) {
            case 0:
                line.resize(rng() % (line.size() + 1));
                break;
            case 1:
                line.erase(rng() % (line.size() + 1), 1);
                break;
            case 2:
                line.insert(line.begin() + rng() % (line.size() + 1), noise[rng() % noise.size()]);
                break;
            default:
                break;
        }
        ++seen[static_cast<int>(expectSameAsReference(line))];
    }
    for (const std::size_t n : seen) EXPECT_GT(n, 2000u);
}

TEST(XferlogEquivalenceTest, ListLinesOfAnyCallerAndName) {
    std::mt19937 rng(64);
    const std::string bytes = std::string("abcXYZ09 .-_,\t\x01\x1a\x1f\x7f\x80\xe9\xff", 22);
    auto text = [&](std::size_t most) {
        std::string s(rng() % (most + 1), 'a');
        for (char& c : s) c = rng() % 4 == 0 ? bytes[rng() % bytes.size()] : static_cast<char>('A' + rng() % 26);
        return s;
    };
    for (int i = 0; i < 20000 && !HasFailure(); ++i) {
        // Fields held in strings of their own: nothing behind them is readable.
        const std::string caller = text(rng() % 2 == 0 ? 30 : 80), name = text(rng() % 2 == 0 ? 16 : 80);
        expectListLinesEqual(rng() % 2 == 0, caller, "12-21-2026", "22:10", name);
    }
    // Shorter dates and times than a transfer's are laid out the same way too.
    expectListLinesEqual(false, "ellen", "", "", "A.ZIP");
    expectListLinesEqual(true, std::string(24, 'u'), "1-2-26", "9:5", std::string(12, 'n'));
}

}  // namespace
}  // namespace korva
