// Parses and counts arbitrary download-list lines under the default and the /S rules, from the
// reader's buffer and from a plain text, which must agree.
#include <cstdint>
#include <memory>

#include "common/file_table.hpp"
#include "common/list_line.hpp"
#include "fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The low bit of the first byte picks the rules and the remaining bytes are the list. An input
    // of one byte still parses one empty line, since forEachLine calls back at the end of the
    // data.
    const auto rules = (data[0] & 1) != 0 ? korva::CountRules::SlashS : korva::CountRules::Default;
    auto table = std::make_unique<korva::FileTable>();
    // Buffer and table outlive each line, so a repeated name meets the entry counted earlier.
    korva::ListLineBuffer buffer;
    korva::fuzz::forEachLine(data + 1, size - 1, korva::kListLineCapacity, [&](const std::string& line) {
        const korva::ListLine parsed = korva::parseListLine(line, rules);
        if (parsed.kind.size() > 3 || parsed.date.size() > 6) __builtin_trap();
        if (parsed.hasName && parsed.name.size() != 12) __builtin_trap();
        buffer.assign(line);
        korva::ListLine again;
        // A stale name makes the comparison below fail if parsing into a used ListLine leaves the
        // old name in place.
        again.name = "left over";
        korva::parseListLine(buffer, rules, again);
        if (!(again.name == parsed.name) || !(again.date == parsed.date) || again.increment != parsed.increment ||
            again.hasName != parsed.hasName)
            __builtin_trap();
        const int before = table->size();
        const auto counted = table->count(parsed);
        if (table->size() != before + (counted == korva::FileTable::Counted::Added ? 1 : 0)) __builtin_trap();
        if (counted == korva::FileTable::Counted::Full && before != korva::FileTable::kCapacity) __builtin_trap();
        // Unless the table was full, a named line must be findable afterwards, whether it was
        // added or already there.
        if (parsed.hasName && counted != korva::FileTable::Counted::Full && table->find(parsed.name) < 0)
            __builtin_trap();
    });
    return 0;
}
