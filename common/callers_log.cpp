#include "common/callers_log.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/bytescan.hpp"

namespace korva {

namespace {

constexpr std::string_view kSeparator = "*****";
constexpr std::string_view kAborted = "Aborted";

// Columns of the callers log, 1-based as the log's layout counts them.
constexpr std::size_t kDateColumn = 1;   // 1-8 MM-DD-YY
constexpr std::size_t kYearColumn = 7;   // 7-8 YY of the date
constexpr std::size_t kTimeColumn = 11;  // 11-15 HH:MM
constexpr std::size_t kNameColumn = 19;  // caller's name up to its second blank
constexpr std::size_t kKindColumn = 7;   // 7-9 "(D)" or "(U)"
constexpr std::size_t kFileColumn = 11;  // file name up to its blank

// The fixed-size copies below read whole field capacities from these columns on: they all lie
// inside the line's block.
static_assert(kNameColumn - 1 + 25 <= kLogLineCapacity && kFileColumn - 1 + kListNameWidth <= kLogLineCapacity);

// How many of the `count` characters from `column` (1-based) a line of `length` holds.
constexpr std::size_t columnsHeld(std::size_t length, std::size_t column, std::size_t count) {
    return length >= column ? std::min(count, length - column + 1) : 0;
}

// The century of a two-digit year: 00-79 are 2000-2079, 80-99 are 1980-1999.  A year that is
// not two digits keeps the old "19".
constexpr std::string_view century(const char* year, std::size_t held) {
    const bool digits = held == 2 && year[0] >= '0' && year[0] <= '9' && year[1] >= '0' && year[1] <= '9';
    return digits && year[0] < '8' ? "20" : "19";
}

// The tail of a download list line followed by enough blanks to fill any line.
constexpr std::array<char, kListLineLength> kTailBlock = [] {
    std::array<char, kListLineLength> block{};
    block.fill(' ');
    for (std::size_t i = 0; i < kListLineTail.size(); ++i) block[i] = kListLineTail[i];
    return block;
}();

}  // namespace

namespace {

// Where " bytes" first occurs in `line` at or after `from`, or npos: its 'b's looked for by
// memchr, the line's blanks being many.
std::size_t findBytesWord(std::string_view line, std::size_t from) {
    constexpr std::string_view kWord = "bytes";
    for (std::size_t b = from + 1; b + kWord.size() <= line.size(); ++b) {
        const void* hit = std::memchr(line.data() + b, 'b', line.size() - kWord.size() + 1 - b);
        if (hit == nullptr) break;
        b = static_cast<std::size_t>(static_cast<const char*>(hit) - line.data());
        if (line[b - 1] == ' ' && line.compare(b, kWord.size(), kWord) == 0) return b - 1;
    }
    return std::string_view::npos;
}

}  // namespace

std::int64_t transferBytes(std::string_view line) {
    for (std::size_t at = findBytesWord(line, 0); at != std::string_view::npos; at = findBytesWord(line, at + 1)) {
        std::size_t end = at;
        while (end > 0 && line[end - 1] == ' ') --end;
        std::size_t begin = end;
        while (begin > 0 && line[begin - 1] >= '0' && line[begin - 1] <= '9') --begin;
        if (begin == end || end - begin > 18) continue;
        std::int64_t n = 0;
        for (std::size_t k = begin; k < end; ++k) n = n * 10 + (line[k] - '0');
        return n;
    }
    return 0;
}

template <std::size_t N>
void CallersLogConverter::Field<N>::assign(std::string_view s) {
    length = static_cast<std::uint8_t>(std::min(s.size(), N));
    std::copy_n(s.data(), length, chars.data());
}

std::optional<std::string_view> CallersLogConverter::convert(std::string_view line) {
    const std::size_t n = std::min(line.size(), kLogLineCapacity);
    std::copy_n(line.data(), n, copy_.data());
    return convert(copy_, n);
}

// Called for every line of a log: kept to one pass of tests over the block, with the blanks of
// the line found at once as a bit mask.
bool CallersLogConverter::convert(const char* line, std::size_t length, char* out) {
    length = std::min(length, kLogLineCapacity);
    if (length >= kSeparator.size() && std::memcmp(line, kSeparator.data(), kSeparator.size()) == 0) return false;
    const bool dateLine = length >= 3 && line[2] == '-';
    const std::string_view kind(line + kKindColumn - 1, columnsHeld(length, kKindColumn, 3));
    const bool download = isTransferKind(kind, 'D');
    const bool upload = isTransferKind(kind, 'U');
    if (!dateLine && !download && !upload) return false;

    // Bit i set when character i (0-based) is a blank; the bytes behind the line do not count.
    const std::uint64_t blanks = scan::equal64(line, ' ') & scan::lowBits(length);
    if (dateLine) readDateLine(line, length, blanks);
    if (!download && !upload) return false;

    // The file name runs up to and including the first blank from its column on (or to the end
    // of the line); only the first 12 characters are kept.
    const std::size_t from = std::min(kFileColumn - 1, length);
    std::size_t end = length;
    if (length >= kFileColumn) {
        const std::uint64_t after = blanks >> (kFileColumn - 1);
        if (after != 0) end = kFileColumn + static_cast<std::size_t>(std::countr_zero(after));
    }
    // A failed transfer is neither listed nor counted.
    if (end + kAborted.size() <= length && std::memcmp(line + end, kAborted.data(), kAborted.size()) == 0) return false;

    // (Added rather than branched on: downloads and uploads come in no order.)
    downloads_ += download;
    uploads_ += upload;
    buildLine(kind, line + kFileColumn - 1, std::min(end - from, kListNameWidth), out);
    return true;
}

void CallersLogConverter::readDateLine(const char* line, std::size_t length, std::uint64_t blanks) {
    // MM-DD-YY becomes MM-DD-CCYY.  Fixed-size copies: what they bring behind a field's length
    // is not part of it.
    const std::size_t monthDay = columnsHeld(length, kDateColumn, 6);
    const std::size_t year = columnsHeld(length, kYearColumn, 2);
    const std::string_view cc = century(line + kYearColumn - 1, year);
    char* date = date_.chars.data();
    std::memcpy(date, line + kDateColumn - 1, 6);
    date[monthDay] = cc[0];
    date[monthDay + 1] = cc[1];
    std::memcpy(date + monthDay + 2, line + kYearColumn - 1, 2);
    date_.length = static_cast<std::uint8_t>(monthDay + 2 + year);

    std::memcpy(time_.chars.data(), line + kTimeColumn - 1, time_.kCapacity);
    time_.length = static_cast<std::uint8_t>(columnsHeld(length, kTimeColumn, time_.kCapacity));

    // The name runs up to and including the second blank from its column on; a line that ends
    // earlier gives what it holds.  Only the first 25 characters are kept.
    std::size_t taken = 0;
    if (length >= kNameColumn) {
        const std::uint64_t after = blanks >> (kNameColumn - 1);
        const std::uint64_t fromSecond = after & (after - 1);
        taken = fromSecond != 0 ? static_cast<std::size_t>(std::countr_zero(fromSecond)) + 1
                                : length - (kNameColumn - 1);
    }
    std::memcpy(caller_.chars.data(), line + kNameColumn - 1, caller_.kCapacity);
    caller_.length = static_cast<std::uint8_t>(std::min(taken, caller_.kCapacity));
}

void CallersLogConverter::buildLine(std::string_view kind, const char* file, std::size_t fileLength, char* out) const {
    // Each field is copied whole (a fixed-size copy) and the line goes on after its length, so
    // what a copy puts behind a field is overwritten by the next one.  The fields up to the comma
    // after the file name take at most 60 characters, so only the tail (copied as a 64-character
    // block with its fill) can be cut: the copies reach no further than kLineRoom bytes.
    static_assert(60 + kTailBlock.size() <= kLineRoom);
    std::size_t n = 0;
    auto field = [out, &n](const char* chars, std::size_t capacity, std::size_t length) {
        std::memcpy(out + n, chars, capacity);
        n += length;
        out[n++] = ',';
    };
    field(kind.data(), 3, 3);
    field(caller_.chars.data(), caller_.kCapacity, caller_.length);
    field(date_.chars.data(), date_.kCapacity, date_.length);
    field(time_.chars.data(), time_.kCapacity, time_.length);
    field(file, kListNameWidth, fileLength);
    std::memcpy(out + n, kTailBlock.data(), kTailBlock.size());
}

CallersLogConverter::Call CallersLogConverter::call() const {
    return {std::string(date_.view()), std::string(time_.view()), std::string(caller_.view())};
}

void CallersLogConverter::setCall(const Call& c) {
    date_.assign(c.date);
    time_.assign(c.time);
    caller_.assign(c.caller);
}

}  // namespace korva
