// Reading the download list: each line gives a kind, a date and a file name, and is counted in
// the file table under the default rules or under the /S rules.
#include <string_view>

#include "bulletin/bulletin.hpp"

namespace korva {

namespace {

constexpr std::size_t kNameWidth = 12;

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

}  // namespace

void Bulletin::openDownloadList() { downloadList.open(config.downloadListPath); }

void Bulletin::readListLine() {
    downloadList.readLine(currentLine, kListLineCapacity);
    ++lineCount;
}

void Bulletin::slashSCount() {
    // Columns 17 and 16, in that order, without blanks.
    char digits[2];
    std::size_t n = 0;
    for (std::size_t col : {std::size_t{17}, std::size_t{16}}) {
        if (col <= currentLine.size() && currentLine[col - 1] != ' ') digits[n++] = currentLine[col - 1];
    }
    std::int16_t v = 0;
    lineIncrement = parseSignedDecimal(std::string_view(digits, n), v) ? v : 0;
}

void Bulletin::parseListLine() {
    const std::string_view line = currentLine;
    lineKind.assign(line.substr(0, 3));

    if (slashS) {
        const std::string_view kind = lineKind.view();
        if (kind == "(D)") {
            lineIncrement = 1;
            if (line.find("DOWNLOADED") != std::string_view::npos) slashSCount();
        } else if (kind == "(U)") {
            lineIncrement = 1;
        } else {
            lineIncrement = 0;
        }
    }

    lineHasName = false;
    lineDate.assign({});
    lineName.assign({});

    // Second comma: its position c (0-based) gives the date.
    std::size_t p = 0;
    int commas = 0;
    for (; p < line.size(); ++p)
        if (line[p] == ',' && ++commas == 2) break;
    if (p >= line.size()) return;
    const std::size_t c = p;

    char date[6];
    std::size_t dateLength = 0;
    for (std::size_t offset : {9, 10, 1, 2, 4, 5})
        if (c + offset < line.size()) date[dateLength++] = line[c + offset];
    lineDate.assign(std::string_view(date, dateLength));

    // Fourth comma: two more after the second.
    for (++p; p < line.size(); ++p)
        if (line[p] == ',' && ++commas == 4) break;
    if (p >= line.size()) return;

    // The name runs up to and including the next comma (or to the end of the line); 12 of its
    // characters are kept, a comma among them becomes a blank, and blanks fill it up to 12.
    std::string_view field = line.substr(p + 1);
    std::size_t comma = field.find(',');
    if (comma != std::string_view::npos) field = field.substr(0, comma + 1);
    if (field.size() > kNameWidth) field = field.substr(0, kNameWidth);
    char name[kNameWidth];
    std::size_t k = 0;
    for (; k < field.size(); ++k) name[k] = field[k];
    if (k > 0 && name[k - 1] == ',') name[k - 1] = ' ';
    for (; k < kNameWidth; ++k) name[k] = ' ';
    lineName.assign(std::string_view(name, kNameWidth));
    lineHasName = true;
}

void Bulletin::countListLine() {
    if (!lineHasName) return;
    const bool upload = lineKind.view() == "(U)";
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

std::uint32_t Bulletin::hashName(const CountedString<12>& name) {
    std::uint32_t h = 2166136261u;
    for (char ch : name.view()) {
        h ^= static_cast<unsigned char>(ch);
        h *= 16777619u;
    }
    h ^= name.size();
    h *= 16777619u;
    return h ^ (h >> 15);
}

void Bulletin::resetNameIndex() {
    nameIndex.fill(0);
    indexedCount = 0;
}

void Bulletin::syncNameIndex() {
    // Entries are only ever added at the end; a smaller count means the table was refilled.
    if (indexedCount > tableCount) resetNameIndex();
    for (; indexedCount < tableCount; ++indexedCount) {
        const CountedString<12>& name = fileTable[static_cast<std::size_t>(indexedCount)].fileName;
        std::size_t slot = hashName(name) & (kIndexSlots - 1);
        for (;;) {
            std::int16_t held = nameIndex[slot];
            if (held == 0) {
                nameIndex[slot] = static_cast<std::int16_t>(indexedCount + 1);
                break;
            }
            if (fileTable[static_cast<std::size_t>(held - 1)].fileName == name) break;  // keep the first
            slot = (slot + 1) & (kIndexSlots - 1);
        }
    }
}

int Bulletin::findLineName() {
    syncNameIndex();
    std::size_t slot = hashName(lineName) & (kIndexSlots - 1);
    for (;;) {
        std::int16_t held = nameIndex[slot];
        if (held == 0) return -1;
        if (fileTable[static_cast<std::size_t>(held - 1)].fileName == lineName) return held - 1;
        slot = (slot + 1) & (kIndexSlots - 1);
    }
}

}  // namespace korva
