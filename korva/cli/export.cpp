// korva export: every master record with what the history knows of it, as CSV or JSON.
#include <memory>

#include "korva/store/dates.hpp"
#include "korva/night/durable.hpp"
#include "korva/cli/output.hpp"
#include "korva/night/board_guard.hpp"
#include "korva/cli/master_entries.hpp"
#include "korva/store/queries.hpp"
#include "korva/cli/statistics.hpp"

namespace korva::cli {

namespace {

struct ExportOptions {
    Format format = Format::Csv;
    std::string output;
    std::string databasePath;
};

// The column's key and heading below spell out 30 too and must change with it.
constexpr int kRecentDays = 30;

void runExport(const ExportOptions& o, Context& context) {
    const Board board = readBoard();
    // Checked before anything is read or written, because replaceFile would put the export over
    // whatever file the option names.
    refuseBoardFileAsOutput(board, historyPath(board, o.databasePath), o.output, "--output");
    const std::vector<MasterEntry> master = readMasterEntries(board.masterPath);
    // The history is optional here: without one the export still lists every master record.
    const auto history = HistoryReader::openIfPresent(historyPath(board, o.databasePath));
    std::map<std::string, HistoryReader::Summary> summaries;
    std::map<std::string, std::string> whole;  // the whole names of files whose key is cut
    if (history) {
        // Today counts as one of the days, so 29 are taken off: on 30 June the window starts on 1
        // June.
        summaries = history->summaries(dayOf(context.clock.today()) - std::chrono::days(kRecentDays - 1));
        whole = history->longNames();
    }

    Table table{.columns = {{"name", "Name"},
                            {"downloads", "Downloads"},
                            {"uploaded", "Uploaded"},
                            {"first_download", "First download"},
                            {"last_download", "Last download"},
                            {"downloads_30d", "Last 30 days"}},
                .rows = {}};
    auto day = [](const std::optional<Day>& d) -> Cell { return d ? Cell(isoDay(*d)) : Cell(); };
    // One row for each record in file order; records that share a name are not added up, and each
    // shows the same history.
    for (const MasterEntry& e : master) {
        const auto shown = whole.find(e.name);
        // The history's whole name is shown when it has one for this key. The count is the
        // master's, not the history's, and the last three cells start empty.
        std::vector<Cell> row{shown != whole.end() ? shown->second : e.name, e.downloads, day(e.uploaded), {}, {}, {}};
        // Without a history the history's columns stay empty; with one, a file it has not seen
        // has no download days and none in the last 30.
        if (history) {
            const auto s = summaries.find(e.name);
            if (s != summaries.end()) {
                row[3] = day(s->second.firstDownload);
                row[4] = day(s->second.lastDownload);
            }
            // The 0 says that the history is there but has not seen the file, unlike the empty
            // cell of an export without a history.
            row[5] = s != summaries.end() ? s->second.recent : 0;
        }
        table.rows.push_back(std::move(row));
    }
    // The text is complete before any output starts, so a failure while reading or rendering
    // leaves an earlier export as it was.
    const std::string text = render(table, o.format);
    if (o.output.empty()) context.io.out << text;
    else replaceFile(o.output, text);
}

}  // namespace

void addExportCommand(CLI::App& app, Context& context) {
    // Held by the callback and the action, which outlive this call.
    auto o = std::make_shared<ExportOptions>();
    CLI::App* cmd = app.add_subcommand("export", "Every master record with its history, as CSV or JSON");
    addFormatOption(cmd, o->format, {Format::Csv, Format::Json});
    cmd->add_option("--output", o->output, "Write to FILE (replaced whole), not standard output")->type_name("FILE");
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExample:\n  korva export --format json --output /srv/www/files.json");
    cmd->callback([o, &context] { context.action = [o, &context] { runExport(*o, context); }; });
}

}  // namespace korva::cli
