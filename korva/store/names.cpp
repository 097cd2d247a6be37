#include "korva/store/names.hpp"

#include <cstdint>

#include "platform/cp437.hpp"

namespace korva::cli {

std::string displayName(std::string_view stored) {
    while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.remove_suffix(1);
    std::string out;
    for (const char c : stored) out += cp437ToUtf8(static_cast<std::uint8_t>(c));
    return out;
}

namespace {

bool isUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        const std::size_t length = lead < 0x80                           ? 1
                                   : (lead >> 5) == 0x6 && lead >= 0xC2  ? 2
                                   : (lead >> 4) == 0xE                  ? 3
                                   : (lead >> 3) == 0x1E && lead <= 0xF4 ? 4
                                                                         : 0;
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

}  // namespace

std::string displayText(std::string_view bytes) {
    if (isUtf8(bytes)) return std::string(bytes);
    std::string out;
    for (const char c : bytes) out += cp437ToUtf8(static_cast<std::uint8_t>(c));
    return out;
}

std::optional<std::string> storedName(std::string_view utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > utf8.size()) return std::nullopt;
        char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(utf8[i + k]);
            if ((c & 0xC0) != 0x80) return std::nullopt;
            cp = (cp << 6) | (c & 0x3F);
        }
        // Code page 437 shows its control codes as glyphs; an ASCII character stands for itself.
        const int ch = cp < 0x80 ? static_cast<int>(cp) : unicodeToCp437(cp);
        if (ch < 0) return std::nullopt;
        out += static_cast<char>(ch);
        i += length;
    }
    return out;
}

}  // namespace korva::cli
