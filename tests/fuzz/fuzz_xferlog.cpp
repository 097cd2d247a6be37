// Takes arbitrary xferlog lines apart and checks the parser against the reference implementation
// (the same verdict, fields and list line) and against a plain one that splits the line into
// words first: the same verdict, kind, name and user, a date that is a calendar day, and a
// download-list line whose fields hold no comma or control byte.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/download_list.hpp"
#include "common/xferlog.hpp"
#include "fuzz_lines.hpp"
#include "support/xferlog_reference.hpp"

namespace {

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::fuzz::forEachLine(data, size, 4096, [](const std::string& line) {
        korva::XferTransfer t;
        const korva::XferLine verdict = korva::parseXferLine(line, t);
        korva::XferTransfer r;
        if (korva::reference::parseXferLine(line, r) != verdict) __builtin_trap();
        if (verdict == korva::XferLine::Transfer) {
            if (t.kind != r.kind || t.dateText() != r.dateText() || t.timeText() != r.timeText() || t.day != r.day ||
                t.bytes != r.bytes || t.anonymous != r.anonymous || t.baseName.data() != r.baseName.data() ||
                t.baseName.size() != r.baseName.size() || t.user.data() != r.user.data() ||
                t.user.size() != r.user.size())
                __builtin_trap();
            char got[korva::kListLineLength], want[korva::kListLineLength];
            const bool up = t.kind == korva::XferTransfer::Kind::Upload;
            if (korva::writeXferListLine(up, t.user, t.dateText(), t.timeText(), t.baseName, got) !=
                    korva::reference::writeXferListLine(up, t.user, t.dateText(), t.timeText(), t.baseName, want) ||
                std::memcmp(got, want, sizeof got) != 0)
                __builtin_trap();
            if (korva::writeXferListLine(t, got) !=
                    korva::reference::writeXferListLine(up, t.user, t.dateText(), t.timeText(), t.baseName, want) ||
                std::memcmp(got, want, sizeof got) != 0)
                __builtin_trap();
        }
        const std::vector<std::string_view> w = words(line);
        // At least 5 time words, 3 more, a name and 9 fields behind it.
        if (w.size() < 18 && verdict != korva::XferLine::NotOne) __builtin_trap();
        if (verdict != korva::XferLine::Transfer) return;
        const std::size_t n = w.size();
        const std::string_view status = w[n - 1], mode = w[n - 6], direction = w[n - 7];
        if (status != "c" && status != "i") __builtin_trap();
        if (direction != "o" && direction != "i" && direction != "d") __builtin_trap();
        if (t.user != w[n - 5] || t.anonymous != (mode == "a")) __builtin_trap();
        const char* first = w[8].data();
        const char* last = w[n - 10].data() + w[n - 10].size();
        const std::string_view path(first, static_cast<std::size_t>(last - first));
        const auto slash = path.rfind('/');
        if (t.baseName != (slash == std::string_view::npos ? path : path.substr(slash + 1))) __builtin_trap();
        // The views lie inside the line.
        if (t.baseName.data() < line.data() || t.baseName.data() + t.baseName.size() > line.data() + line.size())
            __builtin_trap();
        const int year = (t.day / 10000), month = (t.day / 100) % 100, day = t.day % 100;
        if (!korva::isListableDay(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day)))
            __builtin_trap();
        char out[korva::kListLineLength];
        korva::writeXferListLine(t.kind == korva::XferTransfer::Kind::Upload, t.user, t.dateText(), t.timeText(),
                                 t.baseName, out);
        int commas = 0;
        for (const char c : out) {
            if (static_cast<unsigned char>(c) < 32) __builtin_trap();
            commas += c == ',';
        }
        // Five between the fields, then those of the constant tail that the 64 bytes keep.
        const std::size_t tailAt = 4 + std::min<std::size_t>(t.user.size(), 24) + 2 + 11 + 6 +
                                   std::min<std::size_t>(t.baseName.size(), 12) + 1;
        int tailCommas = 0;
        for (const char c : korva::kListLineTail.substr(0, korva::kListLineLength - tailAt)) tailCommas += c == ',';
        if (commas != 5 + tailCommas) __builtin_trap();
    });
    return 0;
}
