// One line of a text file in a fixed buffer, for parsers that look at a line in whole blocks
// (a comma mask over 80 bytes, say) instead of character by character.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "platform/files.hpp"

namespace korva {

// The line's characters (at most Capacity) stand at the start of a buffer of Size bytes, all of
// them readable.  The bytes behind the line hold whatever the reader copied along with it (the
// text reader moves a short line as one block of 64 bytes), so a parser that reads past the
// line's length must mask those bytes out.  Counted texts taken from the line are built with
// their own assign, which clears what lies behind their length.
template <std::size_t Capacity, std::size_t Size = Capacity + 1>
class LineBuffer {
    // The reader may write up to Capacity bytes, whatever the line's length.
    static_assert(Size >= Capacity);

public:
    static constexpr std::size_t kCapacity = Capacity;
    static constexpr std::size_t kSize = Size;

    // The next line of `in`: its first Capacity characters; the rest of the line is skipped.
    void read(TextReader& in) { length_ = in.readLine(bytes_.data(), Capacity); }
    // The first Capacity characters of `text`; the bytes behind it are set to 0.
    void assign(std::string_view text) {
        length_ = std::min(text.size(), Capacity);
        if (length_ > 0) std::memcpy(bytes_.data(), text.data(), length_);
        std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(length_), bytes_.end(), '\0');
    }

    std::string_view view() const { return {bytes_.data(), length_}; }
    std::size_t size() const { return length_; }
    // All Size bytes: the line, then the bytes behind it.
    const char* data() const { return bytes_.data(); }

private:
    std::array<char, Size> bytes_{};
    std::size_t length_ = 0;
};

}  // namespace korva
