// Reads arbitrary bytes as a text file, line by line, with the capacities the programs use.
#include <cstdint>

#include "fuzz_input.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t capacities[] = {0, 2, 12, 30, 64, 79, 255};
    std::size_t capacity = capacities[data[0] % 7];
    korva::fuzz::MemoryFile file(data + 1, size - 1);
    korva::TextReader in;
    if (!in.tryOpen(file.path())) return 0;
    std::string line;
    try {
        int guard = 0;
        while (!in.eof() && guard++ < 1 << 20) {
            in.readLine(line, capacity);
            if (line.size() > capacity) __builtin_trap();
            if (line.find_first_of("\r\n\x1a") != std::string::npos) __builtin_trap();
        }
        in.readLine(line, capacity);  // at the end: an empty line
        if (!line.empty()) __builtin_trap();
    } catch (const korva::RunError&) {
    }
    return 0;
}
