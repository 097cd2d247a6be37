/*
 * Checks option values while the command line is parsed, and rewords the parser's own errors
 * afterwards. Each validator hands CLI11 an empty string to accept a value, or the text of the
 * complaint to refuse it. Such a complaint comes back inside a ParseError, and describeParseError
 * lets it through unchanged, while the error kinds it recognises are taken apart by searching
 * CLI11's English wording. The rewording therefore depends on the exact phrases CLI11 uses.
 */
#include "korva/cli/options.hpp"

#include <cctype>

#include "korva/store/dates.hpp"

namespace korva::cli {

namespace {

std::string lower(std::string s) {
    // The cast to unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which bytes above 127 can be where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string got(const std::string& value) { return ", got '" + value + "'"; }

}  // namespace

std::string listOfChoices(const std::vector<std::string>& names) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The conditional is evaluated before +=, so with three names i = 1 adds ", " and i = 2
        // adds " or ".
        if (i > 0) out += i + 1 == names.size() ? " or " : ", ";
        out += names[i];
    }
    return out;
}

CLI::Validator wholeNumber(std::int64_t min, std::int64_t max) {
    return CLI::Validator(
        [min, max](std::string& value) -> std::string {
            const std::string expected = "expected a whole number from " + std::to_string(min) + " to " +
                                         std::to_string(max) + got(value);
            std::size_t at = value.starts_with('-') ? 1 : 0;
            // Refuses an empty value and a lone "-", which have no digits for the loop below to
            // reject and would make stoll throw.
            if (at == value.size() || value.size() > 19) return expected;
            for (std::size_t k = at; k < value.size(); ++k)
                if (value[k] < '0' || value[k] > '9') return expected;
            const std::int64_t n = std::stoll(value);
            return n < min || n > max ? expected : std::string();
        },
        "");
}

CLI::Validator isoDate() {
    return CLI::Validator(
        [](std::string& value) -> std::string {
            return parseIsoDay(value) ? std::string() : "expected a date YYYY-MM-DD" + got(value);
        },
        "");
}

CLI::Validator choiceOfNumbers(std::vector<std::pair<std::string, int>> names) {
    std::vector<std::string> list;
    for (const auto& [name, value] : names) list.push_back(name);
    CLI::Validator v(
        [names, expected = "expected " + listOfChoices(list)](std::string& value) -> std::string {
            for (const auto& [name, number] : names) {
                // Only the typed value is lowered, so a name in the table must itself be lower
                // case to match.
                if (lower(value) == name) {
                    value = std::to_string(number);
                    return {};
                }
            }
            return expected + got(value);
        },
        "");
    // The number written into value must reach the parser; a non-modifying validator works on a
    // copy, and the replacement would be lost.
    v.non_modifying(false);
    return v;
}

std::string describeParseError(const CLI::ParseError& e) {
    const std::string what = e.what();
    auto after = [&what](const std::string& marker) {
        const auto at = what.find(marker);
        return at == std::string::npos ? std::string() : what.substr(at + marker.size());
    };
    if (dynamic_cast<const CLI::ExtrasError*>(&e) != nullptr) {
        std::string rest = after("expected: ");
        // Only the first leftover is named: "--foo bar" gives "unknown option '--foo'".
        const std::string first = rest.substr(0, rest.find(' '));
        return (first.starts_with('-') ? "unknown option '" : "unexpected argument '") + first + "'";
    }
    if (dynamic_cast<const CLI::ExcludesError*>(&e) != nullptr) {
        const auto at = what.find(" excludes ");
        return what.substr(0, at) + " and " + what.substr(at + 10) + " cannot be given together";
    }
    if (dynamic_cast<const CLI::RequiresError*>(&e) != nullptr) {
        const auto at = what.find(" requires ");
        return what.substr(0, at) + ": needs " + what.substr(at + 10);
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e) != nullptr) {
        // "--limit: 1 required N:INT ... missing", or "Expected exactly 1 arguments to --x, got 0"
        const std::string name = what.starts_with("-") ? what.substr(0, what.find(':')) : after(" to ");
        // Cuts at the first comma, which turns "--x, got 0" into "--x" and keeps just the first of
        // several names for one option.
        const std::string option = name.substr(0, name.find(','));
        return option + ": expected a value";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e) != nullptr) {
        const auto at = what.find(" is required");
        return at == std::string::npos ? what : what.substr(0, at) + ": required";
    }
    if (dynamic_cast<const CLI::ConversionError*>(&e) != nullptr) {
        // "The value X is not an allowed value for NAME", or "Could not convert: NAME = X"
        if (const std::string v = after("The value "); !v.empty()) {
            const auto at = v.find(" is not an allowed value for ");
            return v.substr(at + 29) + ": cannot use '" + v.substr(0, at) + "'";
        }
        if (const std::string v = after("Could not convert: "); !v.empty()) {
            const auto at = v.find(" = ");
            return v.substr(0, at) + ": cannot use '" + v.substr(at + 3) + "'";
        }
    }
    // Validator complaints end up here, already in korva's words.
    return what;
}

}  // namespace korva::cli
