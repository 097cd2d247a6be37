// The text rules of the file-base listings: how a count, a date and a search text are shown or
// compared.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "common/text.hpp"
#include "platform/bytescan.hpp"

namespace korva {

// Blanks before the text up to `width` characters, at least one: a text at least as long as
// the width gets exactly one blank.
std::string leftPad(std::string_view text, std::size_t width);
// The letters a to z as capitals, every other character unchanged.
std::string upperCase(std::string_view text);
// A YYMMDD date as MM/DD/YY; a shorter date gives shorter parts.
std::string dateText(std::string_view date);
// Characters 3 and 4 of a YYMMDD date (fewer when it is shorter).
std::string_view recordMonth(std::string_view date);

// A constant piece of a listing's entries (a gap or a trail), padded for EntryText's block copies.
struct EntryPiece {
    std::array<char, 8> chars{};
    std::size_t length = 0;
    explicit EntryPiece(std::string_view s = {}) : length(s.copy(chars.data(), chars.size())) {}
};

// One entry of a listing (at most 39 characters), made from copies of fixed size: a listing of
// a large master file writes an entry for every record.  It is made in place in kRoom bytes
// that the caller gives (the printer's buffer, or a buffer of its own), some of which past the
// entry's end are written over.  The texts are the ones dateText and leftPad give.
class EntryText {
public:
    // Bytes an entry may touch, line end included.
    static constexpr std::size_t kRoom = 64;
    explicit EntryText(char* room) : start_(room), end_(room) {}

    void append(const EntryPiece& p) { put(p.chars.data(), p.length); }
    void append(const CountedString<12>& name) {
        std::memcpy(end_, name.chars.data(), 12);
        end_ += name.size();
    }
    // The date as MM/DD/YY (dateText).
    void appendDate(const CountedString<6>& date) {
        const char* d = date.chars.data();
        if (date.size() == 6) {
            const char text[8] = {d[2], d[3], '/', d[4], d[5], '/', d[0], d[1]};
            put(text, 8);
        } else {
            const std::string text = dateText(date.view());
            put(EntryPiece(text).chars.data(), text.size());
        }
    }
    // The number behind blanks up to `width` characters, at least one (leftPad).
    void appendPadded(std::int16_t value, std::size_t width) {
        char digits[8] = {};
        const auto n = static_cast<std::size_t>(std::to_chars(digits, digits + 6, value).ptr - digits);
        static constexpr char kBlanks[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
        put(kBlanks, n < width ? width - n : 1);
        put(digits, n);
    }
    std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }

private:
    // Copies 8 bytes from p (all readable) and keeps the first n (at most 8) of them.
    void put(const char* p, std::size_t n) {
        std::memcpy(end_, p, 8);
        end_ += n;
    }
    char* start_;
    char* end_;
};

// The entries of one listing: the name, the gap, the date and its trail (when shown), the count
// behind blanks and its trail (when shown).  Everything behind the name is prepared once as a
// pattern with blanks for the date and the count, so that an entry is the name, the pattern and
// the date's and the count's characters put in their places.  A date of other than six
// characters, or a count as wide as its field, moves what follows it: such an entry is made
// piece by piece (EntryText).
class EntryFormat {
public:
    EntryFormat() = default;
    // `countWidth` 0: no count.
    EntryFormat(const EntryPiece& gap, bool showDate, const EntryPiece& dateTrail, int countWidth,
                const EntryPiece& countTrail)
        : gap_(gap),
          dateTrail_(dateTrail),
          countTrail_(countTrail),
          showDate_(showDate),
          countWidth_(static_cast<std::size_t>(countWidth)) {
        EntryText pattern(tail_.data());
        pattern.append(gap_);
        if (showDate_) {
            dateAt_ = pattern.size();
            pattern.appendDate(CountedString<6>("      "));
            pattern.append(dateTrail_);
        }
        if (countWidth_ > 0) {
            pattern.appendPadded(0, countWidth_);
            countEnd_ = pattern.size();
            pattern.append(countTrail_);
        }
        tailSize_ = pattern.size();
    }
    // Makes the entry at `out` (EntryText::kRoom bytes) and gives its length.
    std::size_t make(char* out, const CountedString<12>& name, const CountedString<6>& date, std::int16_t count) const {
        auto v = static_cast<unsigned>(count < 0 ? -count : count);
        const bool fits = (!showDate_ || date.size() == 6) &&
                          (countWidth_ == 0 || digitsOf(v) + (count < 0) < countWidth_);
        if (!fits) return makeByPieces(out, name, date, count);
        std::memcpy(out, name.chars.data(), 12);
        char* at = out + name.size();
        std::memcpy(at, tail_.data(), kTailRoom);
        if (showDate_) {
            const char* d = date.chars.data();
            char* p = at + dateAt_;
            p[0] = d[2], p[1] = d[3], p[3] = d[4], p[4] = d[5], p[6] = d[0], p[7] = d[1];
        }
        if (countWidth_ > 0) {
            char* p = at + countEnd_;
            do {
                *--p = static_cast<char>('0' + v % 10);
                v /= 10;
            } while (v != 0);
            if (count < 0) *--p = '-';
        }
        return name.size() + tailSize_;
    }

private:
    // Bytes of the pattern copied for every entry: room for the widest pieces.
    static constexpr std::size_t kTailRoom = 48;
    static std::size_t digitsOf(unsigned v) { return v >= 10000 ? 5 : v >= 1000 ? 4 : v >= 100 ? 3 : v >= 10 ? 2 : 1; }
    std::size_t makeByPieces(char* out, const CountedString<12>& name, const CountedString<6>& date,
                             std::int16_t count) const {
        EntryText entry(out);
        entry.append(name);
        entry.append(gap_);
        if (showDate_) {
            entry.appendDate(date);
            entry.append(dateTrail_);
        }
        if (countWidth_ > 0) {
            entry.appendPadded(count, countWidth_);
            entry.append(countTrail_);
        }
        return entry.size();
    }

    EntryPiece gap_, dateTrail_, countTrail_;
    bool showDate_ = false;
    std::size_t countWidth_ = 0;
    // The pattern behind the name: tailSize_ bytes, the date's eight characters from dateAt_ on,
    // the count's field ending at countEnd_.
    std::array<char, kTailRoom + 8> tail_{};
    std::size_t tailSize_ = 0, dateAt_ = 0, countEnd_ = 0;
};

// Whether a record's name holds a text, as std::string_view::find tells it, for the name search
// that tests every record: the places of the name that hold the text's first character are
// found at once, as a bit mask, and the rest of the text is compared at those places only.  The
// name is read from the record's bytes as the file holds them, where sixteen bytes from the
// name's first are always there to be read.
class NameSearch {
public:
    explicit NameSearch(std::string_view text = {}) : length_(text.size()), chars_{} {
        text.copy(chars_.data(), chars_.size());
    }
    // `record`: a master record's 22 bytes.
    bool in(const std::uint8_t* record) const {
        const std::size_t n = std::min<std::size_t>(record[0], 12);
        if (length_ > n) return false;  // a text longer than 12 characters is in no name
        if (length_ == 0) return true;
        const char* name = reinterpret_cast<const char*>(record + 1);
        // The places where the whole text fits in the name.
        std::uint64_t places = scan::equal16(name, chars_[0]) & ((std::uint64_t{1} << (n - length_ + 1)) - 1);
        for (; places != 0; places &= places - 1) {
            const char* at = name + std::countr_zero(places);
            std::size_t k = 1;
            while (k < length_ && at[k] == chars_[k]) ++k;
            if (k == length_) return true;
        }
        return false;
    }

private:
    std::size_t length_;
    std::array<char, 12> chars_;
};

}  // namespace korva
