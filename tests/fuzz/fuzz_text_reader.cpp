// Reads arbitrary bytes as a text file, line by line, with the capacities the programs use; the
// bytes are repeated so that the lines also cross the reader's 64 KiB blocks.  The file is read
// three ways, which must give the same lines: plainly, read ahead on a second thread, and opened
// as a byte range that is the whole file.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "platform/error.hpp"
#include "platform/files.hpp"

namespace {

enum class Way { Plain, ReadAhead, Range };

// The lines up to the end of the data, the empty line read at the end included; empty when the
// file could not be opened.
std::vector<std::string> readLines(const std::string& path, std::size_t size, std::size_t capacity, Way way) {
    korva::TextReader in;
    const bool opened = way == Way::Range ? in.tryOpenRange(path, 0, size) : in.tryOpen(path);
    if (!opened) return {};
    if (way == Way::ReadAhead) in.startReadAhead();
    std::vector<std::string> lines;
    std::string line;
    try {
        while (!in.eof() && lines.size() < 1 << 20) {
            in.readLine(line, capacity);
            if (line.size() > capacity) __builtin_trap();
            if (line.find_first_of("\r\n\x1a") != std::string::npos) __builtin_trap();
            lines.push_back(line);
        }
        in.readLine(line, capacity);  // at the end: an empty line
        if (!line.empty()) __builtin_trap();
        lines.emplace_back("(end)");
    } catch (const korva::RunError&) {
        lines.emplace_back("(failed)");
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t capacities[] = {0, 2, 12, 30, 64, 79, 255};
    const std::size_t repeats[] = {1, 3, 20, 70};
    const std::size_t capacity = capacities[data[0] % 7];
    const std::size_t times = repeats[data[1] % 4];
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k < times; ++k) bytes.insert(bytes.end(), data + 2, data + size);
    korva::fuzz::MemoryFile file(bytes.data(), bytes.size());
    const auto plain = readLines(file.path(), bytes.size(), capacity, Way::Plain);
    if (readLines(file.path(), bytes.size(), capacity, Way::ReadAhead) != plain) __builtin_trap();
    if (readLines(file.path(), bytes.size(), capacity, Way::Range) != plain) __builtin_trap();
    return 0;
}
