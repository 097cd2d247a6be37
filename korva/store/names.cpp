/*
 * Converts names between the bytes a record or log holds and UTF-8 text, and writes control
 * characters as visible escapes. One decoder validates a sequence at a time; isUtf8 and
 * escapeControls step through the text by the length it returns, and the two display functions use
 * both to choose between keeping the bytes and reading them as code page 437. storedName goes the
 * other way with a decoding loop of its own. The functions share no state.
 */
#include "korva/store/names.hpp"

#include <cstdint>

#include "platform/cp437.hpp"

namespace korva::cli {

namespace {

// The length of the valid UTF-8 sequence at the start of `text` and its code point; 0 when
// there is none.
std::size_t sequenceAt(std::string_view text, char32_t& cp) {
    // `text` must not be empty, since its first byte is read unchecked; both callers loop only
    // while bytes remain.
    const auto lead = static_cast<unsigned char>(text[0]);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    const std::size_t length = (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || length > text.size()) return 0;
    // Keeps the lead byte's payload bits: for length 2 the mask is 0x1F, so C3 A9 gives 3, then (3
    // << 6) | 0x29 = 0xE9.
    cp = lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The smallest code point that needs each length, indexed by length. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

bool isUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = sequenceAt(text.substr(i), cp);
        if (n == 0) return false;
        i += n;
    }
    return true;
}

std::string escapeControls(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    auto escape = [&](unsigned char byte) {
        out += "\\x";
        out += kHex[byte >> 4];
        out += kHex[byte & 0xF];
    };
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        const std::size_t n = sequenceAt(text.substr(i), cp);
        if (n == 0) {
            escape(static_cast<unsigned char>(text[i]));
            // Only one byte is skipped, so a valid sequence right after a broken one is still
            // recognised.
            ++i;
            continue;
        }
        // The code point is escaped, not its bytes: U+0085, stored as C2 85, comes out as \x85.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp <= 0x9F)) escape(static_cast<unsigned char>(cp));
        else out.append(text.substr(i, n));
        i += n;
    }
    return out;
}

std::string displayName(std::string_view stored) {
    while (!stored.empty() && (stored.back() == ' ' || stored.back() == '\0')) stored.remove_suffix(1);
    // A control character read as code page 437 is one of its glyphs, never a control.
    if (isUtf8(stored) && escapeControls(stored) == stored) return std::string(stored);
    std::string out;
    for (const char c : stored) out += cp437ToUtf8(static_cast<std::uint8_t>(c));
    return out;
}

std::string displayText(std::string_view bytes) {
    if (isUtf8(bytes) && escapeControls(bytes) == bytes) return std::string(bytes);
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
        // One character without a code page 437 equivalent fails the whole name.
        if (ch < 0) return std::nullopt;
        out += static_cast<char>(ch);
        i += length;
    }
    return out;
}

}  // namespace korva::cli
