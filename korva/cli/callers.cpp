// korva callers: the callers ranked by their downloads, uploads, bytes or upload:download ratio,
// all time or within a window of days, from the history.
#include <algorithm>
#include <map>
#include <memory>

#include "korva/cli/output.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/store/queries.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

namespace {

struct CallersOptions {
    // Left ungiven, the ranking covers all time.
    WindowOptions window;
    CallerSort sort = CallerSort::Downloads;
    std::size_t limit = 20;
    Format format = Format::Text;
    std::string databasePath;
};

using Row = RankedCaller;

// Highest first; a caller without a ratio after every caller with one; ties by name.
bool before(const Row& a, const Row& b, CallerSort sort) {
    // A case returns only when its key differs; equal keys break out to the comparison by name.
    switch (sort) {
        case CallerSort::Downloads:
            if (a.totals.downloads != b.totals.downloads) return a.totals.downloads > b.totals.downloads;
            break;
        case CallerSort::Uploads:
            if (a.totals.uploads != b.totals.uploads) return a.totals.uploads > b.totals.uploads;
            break;
        case CallerSort::Bytes: {
            // Both directions are added, so 10 bytes down and 5 up rank level with 15 down.
            const std::int64_t x = a.totals.bytesDown + a.totals.bytesUp, y = b.totals.bytesDown + b.totals.bytesUp;
            if (x != y) return x > y;
            break;
        }
        // Uploads 3 to downloads 4 go before 2 to 3, since 3*3 > 2*4; 1 to 3 and 2 to 6 tie, since
        // 1*6 == 2*3. Two callers without a ratio are ordered by name alone, whatever their
        // uploads.
        case CallerSort::Ratio:
            if (a.ratio.has_value() != b.ratio.has_value()) return a.ratio.has_value();
            // Compared as products: no rounding decides an order.
            if (a.ratio && a.totals.uploads * b.totals.downloads != b.totals.uploads * a.totals.downloads)
                return a.totals.uploads * b.totals.downloads > b.totals.uploads * a.totals.downloads;
            break;
    }
    // Identical names compare false both ways, as std::sort requires of its ordering.
    return a.name < b.name;
}

}  // namespace

// Takes its list by value because it moves the totals out of it; a caller that ranks one list
// twice, as the callers bulletin does, passes a copy each time.
std::vector<RankedCaller> rankCallers(std::vector<HistoryReader::CallerTotals> callers, CallerSort sort,
                                      std::size_t limit) {
    std::vector<Row> rows;
    for (HistoryReader::CallerTotals& t : callers) {
        // Initializers run in the order written, so the name is made from t.caller before the move
        // takes the string away.
        Row row{.name = displayText(t.caller), .totals = std::move(t), .ratio = {}};
        // Without downloads the ratio stays empty, which avoids a division by zero and keeps it
        // apart from a ratio of 0.
        if (row.totals.downloads > 0)
            row.ratio = static_cast<double>(row.totals.uploads) / static_cast<double>(row.totals.downloads);
        rows.push_back(std::move(row));
    }
    std::sort(rows.begin(), rows.end(), [sort](const Row& a, const Row& b) { return before(a, b, sort); });
    // Cut only after sorting, so the rows kept are the highest. The test matters: resize would
    // otherwise pad a shorter list with blank rows.
    if (rows.size() > limit) rows.resize(limit);
    return rows;
}

namespace {

void runCallers(const CallersOptions& o, Context& context) {
    const Board board = readBoard();
    HistoryReader history(historyPath(board, o.databasePath));
    // Both stay empty when no window is given, which asks callerTotals for all time.
    std::optional<Day> from, to;
    if (o.window.given()) {
        const Window w = resolveWindow(o.window, dayOf(context.clock.today()), 0);
        from = w.from;
        to = w.to;
    }
    const std::vector<Row> rows = rankCallers(history.callerTotals(from, to), o.sort, o.limit);

    Table table{.columns = {{"rank", "#"},
                            {"caller", "Caller"},
                            {"downloads", "Downloads"},
                            {"uploads", "Uploads"},
                            {"bytes_down", "Bytes down"},
                            {"bytes_up", "Bytes up"},
                            {"ratio", "Ratio"},
                            {"calls", "Calls"},
                            {"last_seen", "Last seen"}},
                .rows = {}};
    std::int64_t position = 0;
    for (const Row& r : rows) {
        // A caller with 1 upload and 3 downloads shows 0.33, one with downloads only 0.00, and one
        // without downloads an empty cell.
        const Cell ratio = r.ratio ? Cell(Decimal{.value = *r.ratio, .places = 2}) : Cell();
        // The cells must follow the order of the columns above. The rank is the row's position, so
        // callers with equal keys still get different numbers.
        table.rows.push_back({++position, r.name, r.totals.downloads, r.totals.uploads, r.totals.bytesDown,
                              r.totals.bytesUp, ratio, r.totals.calls, r.totals.lastSeen});
    }
    context.io.out << render(table, o.format);
}

}  // namespace

void addCallersCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<CallersOptions>();
    CLI::App* cmd = app.add_subcommand("callers", "The callers ranked by downloads, uploads, bytes or ratio");
    addWindowOptions(cmd, o->window);
    const std::vector<std::pair<std::string, CallerSort>> sorts{{"downloads", CallerSort::Downloads},
                                                                {"uploads", CallerSort::Uploads},
                                                                {"bytes", CallerSort::Bytes},
                                                                {"ratio", CallerSort::Ratio}};
    // The default itself is set in CallersOptions; the help text repeats it by hand, so the two
    // must be changed together.
    cmd->add_option("--sort", o->sort, "Rank by downloads|uploads|bytes|ratio (default: downloads)")
        ->transform(choice(sorts))
        ->type_name("KEY");
    // At least 1, so the command line cannot ask for an empty ranking.
    cmd->add_option("--limit", o->limit, "How many callers to list")
        ->check(wholeNumber(1, 1000000))
        ->type_name("N")
        ->capture_default_str();
    addFormatOption(cmd, o->format, {Format::Text, Format::Csv, Format::Json});
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExamples:\n  korva callers --days 30 --sort uploads\n  korva callers --sort ratio --format csv");
    cmd->callback([o, &context] { context.action = [o, &context] { runCallers(*o, context); }; });
}

}  // namespace korva::cli
