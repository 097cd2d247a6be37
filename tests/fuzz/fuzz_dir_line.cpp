// Parses arbitrary DIR-file lines into table entries.
#include <cstdint>

#include "common/dir_line.hpp"
#include "fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::fuzz::forEachLine(data, size, korva::kDirLineCapacity, [&](const std::string& line) {
        const auto entry = korva::parseDirLine(line);
        if (!entry) return;
        if (line.empty() || entry->downloads != 0 || entry->fileName.size() > 12 || entry->uploadDate.size() > 6)
            __builtin_trap();
        // The name must be the line's first 12 characters with blanks kept: "NEW.ZIP      12345"
        // gives NEW.ZIP and five blanks. Rejected lines are skipped above, since refusing a line
        // is a valid result.
        if (entry->fileName.view() != std::string_view(line).substr(0, 12)) __builtin_trap();
    });
    return 0;
}
