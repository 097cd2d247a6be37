#include "common/list_line.hpp"

#include <algorithm>
#include <bit>

#include "common/number.hpp"
#include "platform/bytescan.hpp"

namespace korva {

namespace {

// Where the commas of a line are: bit k of the mask is set when character k (0-based) is a
// comma.  The 80 bytes of the buffer are scanned as one block of 64 and one of 16; the bits of
// the bytes behind the line are cleared.
struct CommaMask {
    std::uint64_t low = 0, high = 0;  // characters 0-63 and 64-79

    explicit CommaMask(const ListLineBuffer& line) {
        static_assert(ListLineBuffer::kSize >= 80);
        const std::size_t length = line.size();
        low = scan::equal64(line.data(), ',') & scan::lowBits(length);
        high = scan::equal16(line.data() + 64, ',') & (length > 64 ? scan::lowBits(length - 64) : 0);
    }
    // The first comma at or after character `from`, or -1.
    int next(int from) const {
        if (from < 64) {
            if (const std::uint64_t m = low & (~std::uint64_t{0} << from)) return std::countr_zero(m);
            from = 64;
        }
        if (from < 128) {
            if (const std::uint64_t m = high & (~std::uint64_t{0} << (from - 64))) return 64 + std::countr_zero(m);
        }
        return -1;
    }
};

// The /S count of a line that holds "DOWNLOADED": the non-blank characters of columns 17 and 16,
// in that order, as a signed decimal number; 0 when they are not one.
std::int16_t writtenCount(std::string_view line) {
    char digits[2];
    std::size_t n = 0;
    for (std::size_t col : {std::size_t{17}, std::size_t{16}})
        if (col <= line.size() && line[col - 1] != ' ') digits[n++] = line[col - 1];
    const auto number = parseNumber(std::string_view(digits, n), kCountNumber);
    return number ? static_cast<std::int16_t>(*number) : std::int16_t{0};
}

std::int16_t increment(std::string_view line, std::string_view kind, CountRules rules) {
    const bool upload = isTransferKind(kind, 'U');
    if (rules == CountRules::Default) return upload ? 0 : 1;
    if (isTransferKind(kind, 'D')) return scan::contains(line, "DOWNLOADED") ? writtenCount(line) : 1;
    return upload ? 1 : 0;
}

}  // namespace

ListLine parseListLine(std::string_view line, CountRules rules) {
    ListLineBuffer buffer;
    buffer.assign(line);
    ListLine out;
    parseListLine(buffer, rules, out);
    return out;
}

void parseListLine(const ListLineBuffer& buffer, CountRules rules, ListLine& out) {
    const std::string_view line = buffer.view();
    // The fields are built in place, each with a fixed-size copy where the line allows: this
    // runs for every line of a list of any length.
    if (line.size() >= 3) out.kind.assignPadded(line.data(), 3, ' ');
    else out.kind.assign(line);
    out.upload = isTransferKind(out.kind.view(), 'U');
    out.increment = increment(line, out.kind.view(), rules);
    out.hasName = false;

    // Second comma: its position c gives the date, YY from c+9, MM from c+1, DD from c+4;
    // characters past the end of the line are absent.  Fourth comma: the name follows it and
    // runs up to and including the next comma (or to the end of the line); 12 of its
    // characters are kept, a comma among them becomes a blank, and blanks fill it up to 12.
    const CommaMask commas(buffer);
    int second = -1, fourth = -1;
    std::size_t taken = 0;
    // The usual line has its first five commas within the first 64 characters: each is found
    // by clearing the lowest bit of the mask once more.
    const std::uint64_t fromSecond = commas.low & (commas.low - 1);
    std::uint64_t fromFourth = fromSecond & (fromSecond - 1);
    fromFourth &= fromFourth - 1;
    const std::uint64_t fromFifth = fromFourth & (fromFourth - 1);
    if (fromFifth != 0) {
        second = std::countr_zero(fromSecond);
        fourth = std::countr_zero(fromFourth);
        taken = std::min(kListNameWidth, static_cast<std::size_t>(std::countr_zero(fromFifth) - fourth - 1));
    } else {
        second = commas.next(0);
        if (second >= 0) second = commas.next(second + 1);
        if (second >= 0) fourth = commas.next(second + 1);
        if (fourth >= 0) fourth = commas.next(fourth + 1);
        if (fourth >= 0) {
            const auto field = static_cast<std::size_t>(fourth) + 1;
            taken = std::min(kListNameWidth, line.size() - field);
            const int stop = commas.next(static_cast<int>(field));
            if (stop >= 0) taken = std::min(taken, static_cast<std::size_t>(stop) - field);
        }
    }
    if (second < 0) {
        out.date.clear();
        out.name.clear();
        return;
    }
    const auto c = static_cast<std::size_t>(second);
    const char* d = line.data() + c;
    if (c + 10 < line.size()) {
        const char date[6] = {d[9], d[10], d[1], d[2], d[4], d[5]};
        out.date.assign(std::string_view(date, 6));
    } else {
        char date[6];
        std::size_t dateLength = 0;
        for (std::size_t offset : {9, 10, 1, 2, 4, 5})
            if (c + offset < line.size()) date[dateLength++] = d[offset];
        out.date.assign(std::string_view(date, dateLength));
    }
    if (fourth < 0) {
        out.name.clear();
        return;
    }
    const auto field = static_cast<std::size_t>(fourth) + 1;
    static_assert(kListLineCapacity + 16 <= ListLineBuffer::kSize, "the name is taken as a block of 16");
    scan::copyPadded12(out.name.chars.data(), buffer.data() + field, taken, ' ');
    out.name.length = kListNameWidth;
    out.hasName = true;
}

}  // namespace korva
