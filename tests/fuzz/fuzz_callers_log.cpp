// Converts arbitrary callers-log lines into download-list lines.
#include <cstdint>

#include "fuzz_lines.hpp"
#include "logconv/logconv.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::MemoryConsole console;
    korva::LogConv conv(console);
    conv.list.create("/dev/null");
    korva::fuzz::forEachLine(data, size, korva::kLogLineCapacity, [&](const std::string& line) {
        conv.logLine = line;
        conv.convertLine();
        if (conv.callerName.size() > 25 || conv.transferFile.size() > 12) __builtin_trap();
    });
    conv.list.close();
    return 0;
}
