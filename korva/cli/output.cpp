/*
 * Turns a Table into aligned text, CSV or JSON, and formats the single figures that go with such
 * tables. render hands the table to one of three renderers, which walk the rows in column order
 * and index each row by column number, so a row needs a cell for every column. Text and CSV write
 * cells through textOf, with string cells passed through escapeControls; JSON keeps native types
 * and escapes the remaining controls after the dump. describeTerminal and addFormatOption prepare
 * the output settings and the format choice beforehand.
 */
#include "korva/cli/output.hpp"

#include <langinfo.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <clocale>
#include <map>

#include "korva/cli/app.hpp"
#include "korva/cli/options.hpp"
#include "korva/night/status.hpp"
#include "korva/store/names.hpp"
#include "platform/cp437.hpp"
#include "platform/terminal.hpp"

namespace korva::cli {

namespace {

std::string_view nameOf(Format f) {
    switch (f) {
        case Format::Csv:
            return "csv";
        case Format::Json:
            return "json";
        case Format::Text:
            break;
    }
    return "text";
}

// An empty cell matches none of the three tests and gives an empty string. A Decimal keeps its
// trailing zeros: 0.5 with 2 places becomes "0.50".
std::string textOf(const Cell& cell) {
    if (const auto* n = std::get_if<std::int64_t>(&cell)) return std::to_string(*n);
    if (const auto* s = std::get_if<std::string>(&cell)) return *s;
    if (const auto* d = std::get_if<Decimal>(&cell)) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", d->places, d->value);
        return text;
    }
    return {};
}

bool isNumber(const Cell& cell) {
    return std::holds_alternative<std::int64_t>(cell) || std::holds_alternative<Decimal>(cell);
}

// Two passes: the first finds each column's width and alignment, the second writes, since no line
// can be padded before every row has been measured.
std::string renderText(const Table& t) {
    const std::size_t n = t.columns.size();
    std::vector<std::size_t> width(n, 0);
    std::vector<bool> numeric(n, false);
    for (std::size_t c = 0; c < n; ++c) width[c] = displayWidth(t.columns[c].heading);
    for (const auto& row : t.rows) {
        for (std::size_t c = 0; c < n; ++c) {
            // Measured in the escaped form, because that is what gets printed and escaping can
            // lengthen a cell.
            width[c] = std::max(width[c], displayWidth(escapeControls(textOf(row[c]))));
            // One number is enough to right-align the whole column, its heading included; empty
            // cells have no say.
            if (isNumber(row[c])) numeric[c] = true;
        }
    }
    std::string out;
    // Trailing blanks are trimmed from each line, so padding after a left-aligned last column, or
    // an empty cell there, leaves nothing behind.
    auto line = [&](auto&& cellText) {
        std::string l;
        for (std::size_t c = 0; c < n; ++c) {
            const std::string text = cellText(c);
            // The subtraction is unsigned; the min keeps it from wrapping below zero. A column 9
            // wide pads "42" with 7 blanks.
            const std::string pad(width[c] - std::min(width[c], displayWidth(text)), ' ');
            if (c > 0) l += "  ";
            l += numeric[c] ? pad + text : text + pad;
        }
        while (!l.empty() && l.back() == ' ') l.pop_back();
        out += l + '\n';
    };
    line([&](std::size_t c) { return t.columns[c].heading; });
    for (const auto& row : t.rows) line([&](std::size_t c) { return escapeControls(textOf(row[c])); });
    return out;
}

std::string renderCsv(const Table& t) {
    std::string out;
    auto line = [&](auto&& field) {
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            if (c > 0) out += ',';
            out += csvField(field(c));
        }
        out += "\r\n";
    };
    line([&](std::size_t c) { return t.columns[c].key; });
    for (const auto& row : t.rows) {
        line([&](std::size_t c) {
            const Cell& cell = row[c];
            // Only string cells get the formula apostrophe. A number such as -5 goes out as it is,
            // so a spreadsheet still reads it as a number.
            const auto* text = std::get_if<std::string>(&cell);
            return text != nullptr ? csvText(*text) : textOf(cell);
        });
    }
    return out;
}

std::string renderJson(const Table& t) {
    // ordered_json keeps keys in insertion order, which is what puts them in column order; the
    // plain json type would sort them.
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& row : t.rows) {
        nlohmann::ordered_json object = nlohmann::ordered_json::object();
        for (std::size_t c = 0; c < t.columns.size(); ++c) {
            const Cell& cell = row[c];
            // A Decimal is rounded by way of its text: 0.3333 with 2 places becomes "0.33" and
            // then the number 0.33, so JSON shows the same figure as the other formats.
            if (const auto* n = std::get_if<std::int64_t>(&cell)) object[t.columns[c].key] = *n;
            else if (const auto* s = std::get_if<std::string>(&cell)) object[t.columns[c].key] = *s;
            else if (std::holds_alternative<Decimal>(cell)) object[t.columns[c].key] = std::stod(textOf(cell));
            else object[t.columns[c].key] = nullptr;
        }
        array.push_back(std::move(object));
    }
    // Names are valid UTF-8 (converted from code page 437); anything else is replaced rather
    // than ending the run.
    const std::string dumped = array.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // The dump escapes the C0 controls; DEL and the C1 controls (U+0080-U+009F, which a terminal
    // may take for CSI and the like) are written as \u escapes too, so that the output cannot act
    // on a terminal.  They occur only inside strings, and their code points stay as they were.
    std::string out;
    out.reserve(dumped.size() + 1);
    for (std::size_t i = 0; i < dumped.size(); ++i) {
        const auto c = static_cast<unsigned char>(dumped[i]);
        // Zero at the end of the dump, so the last byte is never paired with one past the end.
        const auto next = i + 1 < dumped.size() ? static_cast<unsigned char>(dumped[i + 1]) : 0u;
        // 0x100 lies above any byte value and so means "nothing to escape".
        unsigned control = 0x100;
        if (c == 0x7F) control = c;
        else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) control = next;
        if (control == 0x100) {
            out += dumped[i];
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", control);
        out += escaped;
        // The second byte of the pair is already part of the escape.
        if (c == 0xC2) ++i;
    }
    return out + "\n";
}

}  // namespace

void describeTerminal(Io& io) {
    io.inIsTerminal = isTerminal(STDIN_FILENO);
    if (const std::optional<int> columns = terminalColumns(STDOUT_FILENO)) io.outColumns = *columns;
    // A program starts in the "C" locale, so this must precede nl_langinfo for the user's
    // character set to be seen. Only LC_CTYPE is taken over; the decimal point in printed numbers
    // stays a dot.
    std::setlocale(LC_CTYPE, "");
    io.utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// The list must not be empty, as its first entry becomes the default. The option keeps a reference
// to format, which therefore has to live until parsing is over.
void addFormatOption(CLI::App* command, Format& format, std::vector<Format> allowed) {
    std::vector<std::pair<std::string, Format>> names;
    std::string list;
    for (const Format f : allowed) {
        names.emplace_back(nameOf(f), f);
        list += (list.empty() ? "" : "|") + std::string(nameOf(f));
    }
    format = allowed.front();
    command
        ->add_option("--format", format, "Output format: " + list + " (default: " + std::string(nameOf(format)) + ")")
        ->transform(choice(names))
        ->type_name("FORMAT");
}

std::string render(const Table& table, Format format) {
    switch (format) {
        case Format::Csv:
            return renderCsv(table);
        case Format::Json:
            return renderJson(table);
        case Format::Text:
            break;
    }
    return renderText(table);
}

std::string groupThousands(std::int64_t n) {
    // Negating the lowest int64 directly would overflow. Adding 1 first gives 9223372036854775807,
    // and the unsigned 1 then brings it to 9223372036854775808.
    const std::string digits = std::to_string(n < 0 ? -(n + 1) + std::uint64_t{1} : static_cast<std::uint64_t>(n));
    std::string out = n < 0 ? "-" : "";
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever the digits left are a multiple of three: in 1234567 before the
        // 2 (6 left) and the 5 (3 left). The test on i keeps one from leading "123".
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (const char c : text) {
        // A quote inside a quoted field is doubled: a"b becomes "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

std::string csvText(std::string_view text) {
    // Its control characters escaped as the text format's are: a CSV is read on a terminal too.
    std::string safe = escapeControls(text);
    // A spreadsheet takes a cell that begins with one of these for a formula (a tab or a CR
    // before one for the same): a leading apostrophe makes it text, as OWASP advises.
    if (!safe.empty() && std::string_view("=+-@\t\r").find(safe.front()) != std::string_view::npos) return "'" + safe;
    return safe;
}

std::size_t displayWidth(std::string_view utf8) {
    // Counts every byte except UTF-8 continuation bytes (binary 10xxxxxx), so the two bytes C3 A9
    // count as one column.
    return static_cast<std::size_t>(
        std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string changeText(std::int64_t now, std::int64_t before) {
    // Settled first, as the division below needs a nonzero base.
    if (before == 0) return now == 0 ? "" : "new";
    const double p = 100.0 * static_cast<double>(now - before) / static_cast<double>(before);
    // Without this, a small fall such as -0.3 would print as "-0%".
    if (p > -0.5 && p < 0.5) return "0%";
    char text[32];
    // The plus flag writes the sign for rises too: 112 against 100 gives "+12%".
    std::snprintf(text, sizeof text, "%+.0f%%", p);
    return text;
}

std::string abortedRate(std::int64_t aborted, std::int64_t begun, const std::string& none) {
    // Keeps the division from a zero count; 5 aborted of 48 begun gives "10.4%".
    if (begun <= 0) return none;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * static_cast<double>(aborted) / static_cast<double>(begun));
    return text;
}

}  // namespace korva::cli
