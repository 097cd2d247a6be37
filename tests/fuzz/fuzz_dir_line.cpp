// Parses arbitrary DIR-file lines into table entries.
#include <cstdint>

#include "bulletin/bulletin.hpp"
#include "fuzz_lines.hpp"
#include "platform/error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::MemoryConsole console;
    korva::FixedClock clock({1991, 3, 5});
    auto bulletin = std::make_unique<korva::Bulletin>(console, clock, std::vector<std::string>{});
    try {
        korva::fuzz::forEachLine(data, size, korva::kDirLineCapacity, [&](const std::string& line) {
            bulletin->dirLine = line;
            int before = bulletin->tableCount;
            bulletin->parseDirLine();
            if (bulletin->tableCount < before || bulletin->tableCount > before + 1) __builtin_trap();
            if (bulletin->tableCount > before) {
                const auto& e = bulletin->fileTable[static_cast<std::size_t>(bulletin->tableCount - 1)];
                if (e.downloads != 0 || e.fileName.size() > 12 || e.uploadDate.size() > 6) __builtin_trap();
            }
        });
    } catch (const korva::RunError& e) {
        if (e.code() != korva::kTableFull) __builtin_trap();
    }
    return 0;
}
