// The text rules of the file-base listings: how a count, a date and a search text are shown or
// compared.
#pragma once

#include <array>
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
    void appendLineEnd() {
        end_[0] = '\r';
        end_[1] = '\n';
        end_ += 2;
    }
    std::size_t size() const { return static_cast<std::size_t>(end_ - start_); }
    std::string_view view() const { return {start_, size()}; }

private:
    // Copies 8 bytes from p (all readable) and keeps the first n (at most 8) of them.
    void put(const char* p, std::size_t n) {
        std::memcpy(end_, p, 8);
        end_ += n;
    }
    char* start_;
    char* end_;
};

// Whether a name holds a text, as std::string_view::find tells it, for the name search that
// tests every record: the places where the text may start are a bit mask, and each character of
// the text keeps the places where it is found at its distance from the start, all twelve
// characters of the name compared at once.
class NameSearch {
public:
    explicit NameSearch(std::string_view text = {}) : length_(text.size()), chars_{} {
        text.copy(chars_.data(), chars_.size());
    }
    bool in(const CountedString<12>& name) const {
        const std::size_t n = name.size();
        if (length_ > n) return false;  // a text longer than 12 characters is in no name
        char block[16] = {};
        std::memcpy(block, name.chars.data(), 12);
        std::uint64_t places = (std::uint64_t{1} << (n - length_ + 1)) - 1;
        for (std::size_t k = 0; k < length_ && places != 0; ++k) places &= scan::equal16(block, chars_[k]) >> k;
        return places != 0;
    }

private:
    std::size_t length_;
    std::array<char, 12> chars_;
};

}  // namespace korva
