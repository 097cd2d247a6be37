#include "common/text.hpp"

#include <limits>

namespace korva {

int compareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(a[i]);
        auto cb = static_cast<unsigned char>(b[i]);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string centerText(std::string_view text, std::size_t width) {
    std::string_view t = text.substr(0, std::min(text.size(), width));
    std::size_t missing = width - t.size();
    std::size_t before = missing / 2;
    std::string out(before, ' ');
    out.append(t);
    out.append(missing - before, ' ');
    return out;
}

std::string rightAlign(std::string_view text, int width) {
    std::string out;
    if (width > 0 && text.size() < static_cast<std::size_t>(width))
        out.assign(static_cast<std::size_t>(width) - text.size(), ' ');
    out.append(text);
    return out;
}

std::string rightAlign(long long value, int width) { return rightAlign(std::to_string(value), width); }

bool parseNumber(std::string_view token, std::int32_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) {
        negative = token[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < token.size() && token[i] == '$') {
        hex = true;
        ++i;
    }
    if (i >= token.size()) return false;
    std::int64_t acc = 0;
    // Decimal numbers must fit in 32 signed bits; hexadecimal ones in 32 bits (so $FFFFFFFF is -1).
    const std::int64_t limit = hex ? std::int64_t{0xFFFFFFFF} : std::int64_t{std::numeric_limits<std::int32_t>::max()} + (negative ? 1 : 0);
    for (; i < token.size(); ++i) {
        char c = token[i];
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else return false;
        acc = acc * (hex ? 16 : 10) + d;
        if (acc > limit) return false;
    }
    std::uint32_t bits = static_cast<std::uint32_t>(negative ? -acc : acc);
    value = static_cast<std::int32_t>(bits);
    return true;
}

}  // namespace korva
