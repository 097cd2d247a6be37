// Reading the download list: each line gives a kind, a date and a file name, and is counted in
// the file table under the default rules or under the /S rules.
#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

#include "bulletin/bulletin.hpp"
#include "platform/bytescan.hpp"

namespace korva {

namespace {

constexpr std::size_t kNameWidth = kListNameWidth;

// A signed decimal number: an optional sign and at least one digit, nothing else.
bool parseSignedDecimal(std::string_view text, std::int16_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size()) return false;
    int v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        v = v * 10 + (text[i] - '0');
        if (v > 32768) return false;
    }
    if (negative) v = -v;
    if (v > 32767) return false;
    value = static_cast<std::int16_t>(v);
    return true;
}

// Where the commas of the current line are: bit k of the mask is set when character k (0-based)
// is a comma.  The line buffer holds 80 characters, of which the first `length` (at most 79)
// are the line; the rest are cleared from the mask.
struct CommaMask {
    std::uint64_t low = 0, high = 0;  // characters 0-63 and 64-79

    CommaMask(const char* text, std::size_t length) {
        low = scan::equal64(text, ',');
        high = scan::equal16(text + 64, ',');
        low &= scan::lowBits(length);
        high &= length > 64 ? scan::lowBits(length - 64) : 0;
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

bool isKind(const CountedString<3>& kind, char letter) { return isTransferKind(kind.view(), letter); }

}  // namespace

void Bulletin::openDownloadList() { downloadList.open(config.downloadListPath); }

void Bulletin::readListLine() {
    lineLength = downloadList.readLine(lineText.data(), kListLineCapacity);
    ++lineCount;
}

void Bulletin::slashSCount() {
    // Columns 17 and 16, in that order, without blanks.
    char digits[2];
    std::size_t n = 0;
    for (std::size_t col : {std::size_t{17}, std::size_t{16}}) {
        if (col <= lineLength && lineText[col - 1] != ' ') digits[n++] = lineText[col - 1];
    }
    std::int16_t v = 0;
    lineIncrement = parseSignedDecimal(std::string_view(digits, n), v) ? v : 0;
}

void Bulletin::parseListLine() {
    const std::string_view line = currentLine();
    lineKind.assign(line.substr(0, 3));

    if (slashS) {
        if (isKind(lineKind, 'D')) {
            lineIncrement = 1;
            if (line.find("DOWNLOADED") != std::string_view::npos) slashSCount();
        } else if (isKind(lineKind, 'U')) {
            lineIncrement = 1;
        } else {
            lineIncrement = 0;
        }
    }

    // The texts are built in place: this runs for every line of a list of any length.
    lineHasName = false;
    lineDate.length = 0;
    lineDate.chars.fill('\0');
    lineName.length = 0;

    // Second comma: its position c gives the date.  No search looks past the end of the line.
    const CommaMask commas(lineText.data(), lineLength);
    int comma = commas.next(0);
    if (comma >= 0) comma = commas.next(comma + 1);
    if (comma < 0) return;
    const auto c = static_cast<std::size_t>(comma);

    if (c + 10 < line.size()) {
        const char* d = line.data() + c;
        lineDate.chars = {d[9], d[10], d[1], d[2], d[4], d[5]};
        lineDate.length = 6;
    } else {
        std::size_t dateLength = 0;
        for (std::size_t offset : {9, 10, 1, 2, 4, 5})
            if (c + offset < line.size()) lineDate.chars[dateLength++] = line[c + offset];
        lineDate.length = static_cast<std::uint8_t>(dateLength);
    }

    // Fourth comma: two more after the second.
    comma = commas.next(comma + 1);
    if (comma >= 0) comma = commas.next(comma + 1);
    if (comma < 0) return;

    // The name runs up to and including the next comma (or to the end of the line); 12 of its
    // characters are kept, a comma among them becomes a blank, and blanks fill it up to 12.
    const auto field = static_cast<std::size_t>(comma) + 1;
    std::size_t taken = std::min(kNameWidth, line.size() - field);
    const int stop = commas.next(static_cast<int>(field));
    if (stop >= 0) taken = std::min(taken, static_cast<std::size_t>(stop) - field);
    auto& name = lineName.chars;
    if (field + kNameWidth <= lineText.size()) {
        // Copy a whole block and blank what does not belong to the name.
        std::memcpy(name.data(), line.data() + field, kNameWidth);
        for (std::size_t k = taken; k < kNameWidth; ++k) name[k] = ' ';
    } else {
        name.fill(' ');
        std::memcpy(name.data(), line.data() + field, taken);
    }
    lineName.length = static_cast<std::uint8_t>(kNameWidth);
    lineHasName = true;
}

void Bulletin::countListLine() {
    if (!lineHasName) return;
    const bool upload = isKind(lineKind, 'U');
    const int found = findLineName();
    if (found >= 0) {
        MasterRecord& e = fileTable[static_cast<std::size_t>(found)];
        if (slashS) e.downloads = saturatingAdd(e.downloads, lineIncrement);
        else if (!upload) e.downloads = saturatingAdd(e.downloads, 1);
        return;
    }
    if (tableCount >= kTableCapacity) tableFull();
    MasterRecord& e = fileTable[static_cast<std::size_t>(tableCount)];
    e.fileName = lineName;
    e.uploadDate = lineDate;
    if (slashS) e.downloads = lineIncrement;
    else e.downloads = upload ? 0 : 1;
    ++tableCount;
}

void Bulletin::tableFull() {
    if (console.whereX() != 1) console.writeLine();
    console.writeLine("File table full (2800 files)");
    throw RunError(kTableFull, Module::Program, Op::Capacity);
}

// ---------------------------------------------------------------- name index

Bulletin::NameKey Bulletin::keyOf(const CountedString<12>& name) {
    const std::size_t length = name.size();
    NameKey key;
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t rest = 0;
        std::memcpy(&key.low, name.chars.data(), 8);
        std::memcpy(&rest, name.chars.data() + 8, 4);
        // Keep the first `length` bytes: byte k is bits 8k to 8k + 7.
        if (length < 8) {
            key.low &= length == 0 ? 0 : ~std::uint64_t{0} >> (64 - 8 * length);
            rest = 0;
        } else if (length < 12) {
            rest &= length == 8 ? 0 : ~std::uint32_t{0} >> (32 - 8 * (length - 8));
        }
        key.high = rest;
    } else {
        unsigned char bytes[16] = {};
        std::memcpy(bytes, name.chars.data(), length);
        std::memcpy(&key.low, bytes, 8);
        std::memcpy(&key.high, bytes + 8, 8);
    }
    key.high |= static_cast<std::uint64_t>(length) << 56;
    return key;
}

std::size_t Bulletin::slotOf(const NameKey& key) {
    std::uint64_t h = key.low * 0x9E3779B97F4A7C15ull ^ key.high * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return static_cast<std::size_t>(h) & (kIndexSlots - 1);
}

void Bulletin::resetNameIndex() {
    nameIndex.fill(0);
    indexedCount = 0;
}

void Bulletin::syncNameIndex() {
    // Entries are only ever added at the end; a smaller count means the table was refilled.
    if (indexedCount > tableCount) resetNameIndex();
    for (; indexedCount < tableCount; ++indexedCount) {
        const NameKey key = keyOf(fileTable[static_cast<std::size_t>(indexedCount)].fileName);
        entryKeys[static_cast<std::size_t>(indexedCount)] = key;
        std::size_t slot = slotOf(key);
        for (;;) {
            const std::int16_t held = nameIndex[slot];
            if (held == 0) {
                nameIndex[slot] = static_cast<std::int16_t>(indexedCount + 1);
                break;
            }
            if (entryKeys[static_cast<std::size_t>(held - 1)] == key) break;  // the first entry of a name stays
            slot = (slot + 1) & (kIndexSlots - 1);
        }
    }
}

int Bulletin::findLineName() {
    syncNameIndex();
    const NameKey key = keyOf(lineName);
    std::size_t slot = slotOf(key);
    for (;;) {
        const std::int16_t held = nameIndex[slot];
        if (held == 0) return -1;
        if (entryKeys[static_cast<std::size_t>(held - 1)] == key) return held - 1;
        slot = (slot + 1) & (kIndexSlots - 1);
    }
}

}  // namespace korva
