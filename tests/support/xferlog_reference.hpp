// The reference xferlog parser and download-list writer: the plain implementation that takes a
// line apart word by word, from the front and from the back, one character at a time.  The
// tests and the fuzz target compare the parser of common/xferlog.cpp with it, line for line; it
// is kept here unchanged as the definition of what every line gives.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "common/download_list.hpp"
#include "common/xferlog.hpp"

namespace korva::reference {

namespace detail {

constexpr std::size_t kFieldsAfterName = 9;
constexpr std::size_t kCallerWidth = 25;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Words taken from the front of a line: each call gives the next one (empty at the end).
struct Front {
    std::string_view rest;
    // Skips leading blanks and cuts at the next one, which stays in rest: " ab c" gives "ab" and
    // leaves " c".
    std::string_view next() {
        std::size_t i = 0;
        while (i < rest.size() && isBlank(rest[i])) ++i;
        std::size_t j = i;
        while (j < rest.size() && !isBlank(rest[j])) ++j;
        const std::string_view word = rest.substr(i, j - i);
        rest.remove_prefix(j);
        return word;
    }
};

// Words taken from the back of a line.
struct Back {
    std::string_view rest;
    // Mirror of Front::next: "x y " gives "y" and leaves "x ", dropping the trailing blanks along
    // with the word.
    std::string_view next() {
        std::size_t j = rest.size();
        while (j > 0 && isBlank(rest[j - 1])) --j;
        std::size_t i = j;
        while (i > 0 && !isBlank(rest[i - 1])) --i;
        const std::string_view word = rest.substr(i, j - i);
        rest.remove_suffix(rest.size() - i);
        return word;
    }
};

// Checks nothing itself; callers must first make sure that the text is all digits and short enough
// for an int. Empty text gives 0.
inline int number(std::string_view digits) {
    int v = 0;
    for (const char c : digits) v = v * 10 + (c - '0');
    return v;
}

// The cast matters where char is signed: bytes from 128 up would otherwise be negative and count
// as control characters.
inline bool unlistable(std::string_view field) {
    return std::any_of(field.begin(), field.end(),
                       [](char c) { return c == ',' || static_cast<unsigned char>(c) < 32; });
}

inline bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// Copies the field to out with each comma or control character turned into '_'. The length never
// changes and no terminator is written, so out needs field.size() bytes of room.
inline bool listableField(std::string_view field, char* out) {
    bool replaced = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto c = static_cast<unsigned char>(field[i]);
        const bool bad = c == ',' || c < 32;
        replaced = replaced || bad;
        out[i] = bad ? '_' : field[i];
    }
    return replaced;
}

}  // namespace detail

// Anything but Transfer may leave t partly filled, because fields are stored as the checks
// proceed. A malformed line gives NotOne; one with the right shape but an unknown month or an
// unlistable day gives ImpossibleDate.
inline XferLine parseXferLine(std::string_view line, XferTransfer& t) {
    using namespace detail;
    Front front{line};
    const std::string_view weekday = front.next(), monthName = front.next(), day = front.next(), clock = front.next(),
                           year = front.next();
    // transfer-time, remote-host, file-size
    front.next();
    front.next();
    const std::string_view size = front.next();
    if (size.empty()) return XferLine::NotOne;

    // Starting from what the front left over means no word is taken twice, and a file name may
    // contain blanks. With "/pub/my file.zip b _ o a joe ftp 0 * c" after the size, the nine words
    // from "c" back to "b" go into tail and "/pub/my file.zip" remains.
    Back back{front.rest};
    std::array<std::string_view, kFieldsAfterName> tail;  // from the last field back
    for (std::string_view& field : tail) {
        field = back.next();
        if (field.empty()) return XferLine::NotOne;
    }
    // The file name: what lies between the size and the nine fields behind it.
    std::string_view path = back.rest;
    while (!path.empty() && isBlank(path.front())) path.remove_prefix(1);
    while (!path.empty() && isBlank(path.back())) path.remove_suffix(1);
    if (path.empty() || weekday.empty()) return XferLine::NotOne;

    // Indexes count from the end of the line, so tail[0] is its last word.
    const std::string_view status = tail[0], user = tail[4], accessMode = tail[5], direction = tail[6];
    // The status sets a first kind that the direction then refines. Direction "d" wins over either
    // status, an incomplete transfer stays Incomplete for "o" and "i", and a complete one becomes
    // Download or Upload.
    if (status == "i") t.kind = XferTransfer::Kind::Incomplete;
    else if (status == "c") t.kind = XferTransfer::Kind::Download;
    else return XferLine::NotOne;
    if (direction == "d") t.kind = XferTransfer::Kind::Deleted;
    else if (direction != "o" && direction != "i") return XferLine::NotOne;
    else if (t.kind != XferTransfer::Kind::Incomplete)
        t.kind = direction == "o" ? XferTransfer::Kind::Download : XferTransfer::Kind::Upload;

    const auto slash = path.rfind('/');
    t.baseName = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A path ending in '/' has no base name and is rejected.
    if (t.baseName.empty()) return XferLine::NotOne;
    t.user = user;
    t.anonymous = accessMode == "a";
    t.bytes = 0;
    // A size that is not a plain number, or has more than 18 digits, leaves bytes at 0 without
    // rejecting the line.
    if (allDigits(size) && size.size() <= 18)
        for (const char c : size) t.bytes = t.bytes * 10 + (c - '0');

    // The date: month name, day, HH:MM:SS, four-digit year.
    int month = 0;
    if (monthName.size() == 3)
        for (std::size_t m = 0; m < kMonths.size() && month == 0; ++m)
            if (monthName[0] == kMonths[m][0] && monthName[1] == kMonths[m][1] && monthName[2] == kMonths[m][2])
                month = static_cast<int>(m) + 1;
    // These length limits also bound what number() is given further down.
    if (!allDigits(day) || day.size() > 2 || year.size() != 4 || !allDigits(year)) return XferLine::NotOne;
    // The length test comes first so that the fixed positions read here and in the loop exist.
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return XferLine::NotOne;
    for (const std::size_t k : {0, 1, 3, 4, 6, 7})
        if (!isDigit(clock[k])) return XferLine::NotOne;
    if (month == 0 || !isListableDay(number(year), month, number(day))) return XferLine::ImpossibleDate;

    t.date[0] = static_cast<char>('0' + month / 10);
    t.date[1] = static_cast<char>('0' + month % 10);
    t.date[2] = '-';
    // A one-digit day gets a leading zero, so "5" becomes "05" and the date keeps its fixed width.
    t.date[3] = day.size() == 2 ? day[0] : '0';
    t.date[4] = day.back();
    t.date[5] = '-';
    std::memcpy(t.date + 6, year.data(), 4);
    // Copies only HH:MM; the seconds are dropped.
    std::memcpy(t.time, clock.data(), 5);
    // Packs the date as year, month, day, so that numeric order is date order: 5 March 2024 gives
    // 20240000 + 300 + 5 = 20240305.
    t.day = static_cast<std::uint32_t>(number(year) * 10000 + month * 100 + number(day));
    return XferLine::Transfer;
}

// Fills exactly kListLineLength bytes of out, with no terminator, and returns how many of the two
// fields, caller and name, held a character that cannot be listed (0 to 2).
inline int writeXferListLine(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                             std::string_view name, char* out) {
    using namespace detail;
    std::size_t n = 0;
    // Clips each piece to the space left, so once the line is full further pieces add nothing.
    auto put = [out, &n](std::string_view s) {
        const std::size_t k = std::min(s.size(), kListLineLength - n);
        std::memcpy(out + n, s.data(), k);
        n += k;
    };
    // Looks at the full fields before they are cut, so a comma beyond the cut still counts
    // although it is not written.
    int replaced = (unlistable(caller) ? 1 : 0) + (unlistable(name) ? 1 : 0);
    put(upload ? kUploadKind : kDownloadKind);
    put(",");
    // At most 24 characters of the caller are kept. listableField writes straight into the line
    // and not through put, so n has to be advanced by hand.
    const std::string_view who = caller.substr(0, kCallerWidth - 1);
    listableField(who, out + n);
    n += who.size();
    put(" ,");
    put(date);
    put(",");
    put(time);
    put(",");
    const std::string_view file = name.substr(0, kListNameWidth);
    listableField(file, out + n);
    n += file.size();
    put(",");
    put(kListLineTail);
    // Blanks fill the rest, giving every line the same length whatever its fields hold.
    std::memset(out + n, ' ', kListLineLength - n);
    return replaced;
}

}  // namespace korva::reference
