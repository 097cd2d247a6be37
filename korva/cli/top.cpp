// korva top: the most downloaded files, all time from the master file or within a window of
// days from the history.
#include <memory>
#include <optional>

#include "korva/store/dates.hpp"
#include "korva/cli/output.hpp"
#include "korva/cli/master_entries.hpp"
#include "korva/store/queries.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/status.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

namespace {

// No --days and no --since means all time, counted from the master file; either one switches to
// the history.
struct TopOptions {
    int days = 0;  // 0: no --days
    std::string since, until;
    std::size_t limit = 20;
    Format format = Format::Text;
    std::string databasePath;
};

void runTop(const TopOptions& o, Context& context) {
    const Board board = readBoard();
    const std::vector<MasterEntry> master = readMasterEntries(board.masterPath);
    // The pointers refer into `master`, which must stay unchanged while this map is used. Of two
    // entries with one name the first is kept.
    std::map<std::string, const MasterEntry*> byName;
    for (const MasterEntry& e : master) byName.emplace(e.name, &e);
    const CountsByName totals = allTimeCounts(master);

    // --until need not be tested, since the parser accepts it only together with --since.
    const bool window = o.days > 0 || !o.since.empty();
    CountsByName counts;
    std::map<std::string, std::string> whole;  // the whole names of files whose key is cut
    if (window) {
        const Day today = dayOf(context.clock.today());
        // Today is one of the N days: --days 7 on the 10th starts on the 4th. The dates are
        // dereferenced unchecked because isoDateValidator has already passed them at parsing.
        const Day from = o.days > 0 ? today - std::chrono::days(o.days - 1) : *parseIsoDay(o.since);
        const Day to = o.until.empty() ? today : *parseIsoDay(o.until);
        HistoryReader history(historyPath(board, o.databasePath));
        counts = history.downloadsBetween(from, to);
        whole = history.longNames();
    } else {
        // Files never downloaded are left out here, so a generous --limit does not fill the list
        // with zeros.
        for (const auto& [name, n] : totals)
            if (n > 0) counts.emplace(name, n);
        // The all-time counts need no history; it is opened only for the whole names, and without
        // it the keys are shown.
        if (const auto history = HistoryReader::openIfPresent(historyPath(board, o.databasePath)))
            whole = history->longNames();
    }

    Table table{.columns = {{"rank", "#"},
                            {"name", "Name"},
                            {"downloads", "Downloads"},
                            {"total", "Total"},
                            {"uploaded", "Uploaded"}},
                .rows = {}};
    // The place in the list, so files with equal counts still get different numbers.
    std::int64_t position = 0;
    for (const Ranked& r : rank(counts, o.limit)) {
        const auto it = byName.find(r.name);
        // Both cells stay empty for a file that the history knows and the master file does not.
        Cell total, uploaded;
        if (it != byName.end()) {
            total = totals.at(r.name);
            if (it->second->uploaded) uploaded = isoDay(*it->second->uploaded);
        }
        // Every lookup goes by the key; the whole name replaces it only in the printed cell.
        const auto shown = whole.find(r.name);
        table.rows.push_back({++position, shown != whole.end() ? shown->second : r.name, r.count, total, uploaded});
    }
    context.io.out << render(table, o.format);
}

}  // namespace

void addTopCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<TopOptions>();
    CLI::App* cmd = app.add_subcommand("top", "The most downloaded files, all time or in a window");
    // The lower bound of 1 keeps 0 free to mean that the option was not given.
    CLI::Option* days = cmd->add_option("--days", o->days, "The last N days, today included (from the history)")
                            ->check(wholeNumber(1, 1000000))
                            ->type_name("N");
    CLI::Option* since = cmd->add_option("--since", o->since, "From this day on (from the history)")
                             ->check(isoDateValidator())
                             ->type_name("DATE");
    cmd->add_option("--until", o->until, "Up to this day, included (default: today)")
        ->check(isoDateValidator())
        ->type_name("DATE")
        ->needs(since);
    // The two name different starts for the window, so giving both is a usage error.
    days->excludes(since);
    cmd->add_option("--limit", o->limit, "How many files to list")
        ->check(wholeNumber(1, 1000000))
        ->type_name("N")
        ->capture_default_str();
    addFormatOption(cmd, o->format, {Format::Text, Format::Csv, Format::Json});
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExamples:\n  korva top --days 7\n  korva top --since 2026-01-01 --until 2026-06-30 --format csv");
    // The lambdas copy the shared pointer, which keeps the parsed options alive until the action
    // runs.
    cmd->callback([o, &context] { context.action = [o, &context] { runTop(*o, context); }; });
}

}  // namespace korva::cli
