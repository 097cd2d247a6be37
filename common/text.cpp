/*
 * Compares, aligns and quotes texts, building each result in a new string and leaving the input
 * untouched. The number overloads hand on to others: the numeric rightAlign formats the value and
 * calls the text one, and the two-argument parseNumber applies the configuration rule through the
 * general one.
 */
#include "common/text.hpp"

#include "common/number.hpp"

namespace korva {

int compareText(std::string_view a, std::string_view b) {
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        // Plain char may be signed, which would sort codes from 128 up before the ASCII letters.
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
    // Width 10 with a 7-character text leaves 3 missing: 1 blank before, 2 after.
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
    const auto number = parseNumber(token, kConfigNumber);
    // On failure the caller's value keeps what it held.
    if (number) value = *number;
    return number.has_value();
}

std::string quotedForDiagnostic(std::string_view text) {
    constexpr std::size_t kShown = 40;
    if (text.size() <= kShown) return "\"" + std::string(text) + "\"";
    return "\"" + std::string(text.substr(0, kShown)) + "...\"";
}

}  // namespace korva
