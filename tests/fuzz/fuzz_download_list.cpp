// Parses and counts arbitrary download-list lines under the default and the /S rules.
#include <algorithm>
#include <cstdint>

#include "bulletin/bulletin.hpp"
#include "fuzz_lines.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    korva::MemoryConsole console;
    korva::FixedClock clock({1991, 3, 5});
    auto bulletin = std::make_unique<korva::Bulletin>(console, clock, std::vector<std::string>{});
    bulletin->slashS = (data[0] & 1) != 0;
    try {
        korva::fuzz::forEachLine(data + 1, size - 1, korva::kListLineCapacity, [&](const std::string& line) {
            bulletin->lineLength = std::min(line.size(), korva::kListLineCapacity);
            std::copy_n(line.begin(), bulletin->lineLength, bulletin->lineText.begin());
            bulletin->parseListLine();
            if (bulletin->lineKind.size() > 3 || bulletin->lineDate.size() > 6) __builtin_trap();
            bulletin->countListLine();
            if (bulletin->tableCount < 0 || bulletin->tableCount > korva::kTableCapacity) __builtin_trap();
        });
    } catch (const korva::RunError& e) {
        if (e.code() != korva::kTableFull) __builtin_trap();
    }
    return 0;
}
