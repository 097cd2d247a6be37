// What the statistics commands print: tables as aligned text, as CSV (RFC 4180, a header row) or
// as JSON (one array of objects), and names converted from code page 437 to UTF-8.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "korva/store/names.hpp"

namespace korva::cli {

enum class Format { Text, Csv, Json };

// Adds --format with the formats allowed (the first is the default).
void addFormatOption(CLI::App* command, Format& format, std::vector<Format> allowed);

// A number with a fixed count of decimals (a ratio): "0.50" in text and CSV, a number in JSON.
struct Decimal {
    double value = 0;
    int places = 2;
};

// A cell: empty (null in JSON, nothing in CSV and text), a number, a text or a decimal.
using Cell = std::variant<std::monostate, std::int64_t, std::string, Decimal>;

struct Column {
    std::string key;      // the JSON key and the CSV header
    std::string heading;  // the text format's column heading
};

struct Table {
    std::vector<Column> columns;
    std::vector<std::vector<Cell>> rows;
};

// Text: a heading line and one line per row, numbers right-aligned and texts left-aligned, two
// blanks between columns.  CSV: the keys as header, CR LF line ends, fields quoted when they hold
// a comma, a quote, a CR or a LF, a text cell that would begin a formula behind an apostrophe
// (csvText).  JSON: one array of objects with the keys in column order and a line end after it,
// every control character (DEL and U+0080-U+009F too) a \u escape.  The text and CSV formats'
// cells are written with their control characters escaped (escapeControls).
std::string render(const Table& table, Format format);

// A count with its thousands grouped by commas: 1234567 as "1,234,567".
std::string groupThousands(std::int64_t n);

// A window's count against the window before: "+12%", "-3%", "0%" within half a percent, "new"
// when there was none before, empty when there is none in either.
std::string changeText(std::int64_t now, std::int64_t before);

// The aborted share of the transfers begun ("10.4%"), or `none` when none was begun.
std::string abortedRate(std::int64_t aborted, std::int64_t begun, const std::string& none);

// One CSV field, quoted when it needs it.
std::string csvField(std::string_view text);

// A text cell of CSV output as a terminal and a spreadsheet may read it safely: its control
// characters escaped (escapeControls), and one that begins with '=', '+', '-', '@', a tab or a CR
// behind a leading apostrophe, so it is never taken for a formula.
std::string csvText(std::string_view text);

// Display width in terminal columns of UTF-8 text (one per code point: the names and the block
// characters of the charts are all single-width).
std::size_t displayWidth(std::string_view utf8);

}  // namespace korva::cli
