// Converts arbitrary callers-log lines into download-list lines, given as views and as blocks
// with other bytes behind the line; both must agree, and every line given is 64 characters.
#include <algorithm>
#include <cstdint>

#include "common/callers_log.hpp"
#include "fuzz_lines.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::CallersLogConverter byView, byBlock;
    korva::CallersLogConverter::LineBlock block;
    block.fill('\xff');
    korva::fuzz::forEachLine(data, size, korva::kLogLineCapacity, [&](const std::string& line) {
        const auto a = byView.convert(line);
        std::copy(line.begin(), line.end(), block.begin());
        const auto b = byBlock.convert(block, line.size());
        if (a.has_value() != b.has_value() || (a && (*a != *b || a->size() != korva::kListLineLength)))
            __builtin_trap();
        if (byView.call().caller.size() > 25 || !(byView.call() == byBlock.call())) __builtin_trap();
    });
    return 0;
}
