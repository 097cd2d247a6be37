// Splits a fuzzer's input into lines the way the text-file reader does (CR LF, CR or LF), each
// cut to a capacity, and hands them to a callback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korva::fuzz {

template <class Fn>
void forEachLine(const std::uint8_t* data, std::size_t size, std::size_t capacity, Fn fn) {
    std::string line;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i == size || data[i] == '\r' || data[i] == '\n') {
            fn(line);
            line.clear();
            if (i + 1 < size && data[i] == '\r' && data[i + 1] == '\n') ++i;
            continue;
        }
        if (line.size() < capacity) line.push_back(static_cast<char>(data[i]));
    }
}

}  // namespace korva::fuzz
