/*
 * Both date functions cut fields by fixed position through part(), so a short date yields shorter
 * parts where substr alone could throw.
 */
#include "report/listing_text.hpp"

namespace korva {

namespace {

// Characters from..from+count-1 (0-based) of a text, fewer or none where it is shorter.
std::string_view part(std::string_view s, std::size_t from, std::size_t count) {
    return from >= s.size() ? std::string_view{} : s.substr(from, count);
}

}  // namespace

std::string leftPad(std::string_view text, std::size_t width) {
    // Comparing before subtracting keeps the unsigned difference from wrapping: at width 8, "123"
    // gets five blanks.
    std::string out(text.size() < width ? width - text.size() : 1, ' ');
    out.append(text);
    return out;
}

std::string upperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string dateText(std::string_view date) {
    // "240315" becomes "03/15/24"; an empty date still gives "//".
    std::string out(part(date, 2, 2));
    out += '/';
    out += part(date, 4, 2);
    out += '/';
    out += part(date, 0, 2);
    return out;
}

// The view points into the caller's characters, which must outlive it.
std::string_view recordMonth(std::string_view date) { return part(date, 2, 2); }

}  // namespace korva
