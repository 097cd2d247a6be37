// korva trend: one file's downloads per day, week or month, with a bar chart in the terminal.
#include <algorithm>
#include <cctype>
#include <memory>

#include "common/text.hpp"
#include "korva/store/dates.hpp"
#include "korva/cli/output.hpp"
#include "korva/store/names.hpp"
#include "korva/cli/master_entries.hpp"
#include "korva/store/queries.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/status.hpp"

#include "korva/cli/options.hpp"

namespace korva::cli {

namespace {

struct TrendOptions {
    std::string name;
    Period by = Period::Months;
    std::string since;
    Format format = Format::Text;
    std::string databasePath;
};

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// The file's name as the master file and the history know it: the name given, or else the one
// name that differs from it only in case (file areas keep their names in upper case).
std::optional<std::string> resolveName(const std::string& given, const std::vector<std::string>& known) {
    if (std::find(known.begin(), known.end(), given) != known.end()) return given;
    std::optional<std::string> found;
    for (const std::string& k : known) {
        if (!sameIgnoringCase(k, given) || k == found) continue;
        if (found) return std::nullopt;
        found = k;
    }
    return found;
}

// One bar of `eighths` eighths of a cell: block characters in a UTF-8 locale, '#' per whole
// cell (rounded) otherwise.
std::string bar(std::int64_t eighths, bool utf8) {
    if (!utf8) return std::string(static_cast<std::size_t>((eighths + 4) / 8), '#');
    static constexpr const char* kParts[] = {"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    std::string out;
    for (std::int64_t i = 0; i < eighths / 8; ++i) out += "█";
    return out + kParts[eighths % 8];
}

struct PeriodCount {
    Day start;
    std::int64_t downloads = 0;
};

std::string chart(const std::string& name, Period by, const std::vector<PeriodCount>& periods, const Io& io) {
    const std::size_t width = io.outColumns > 0 ? static_cast<std::size_t>(io.outColumns) : 80;
    std::int64_t most = 0;
    for (const PeriodCount& p : periods) most = std::max(most, p.downloads);
    const std::size_t labelWidth = by == Period::Months ? 7 : 10;
    const std::size_t countWidth = std::max<std::size_t>(std::to_string(most).size(), 1);
    // Label, two blanks, count, two blanks, bar, and the last column left free: a line that
    // fills it makes some terminals wrap.  At least one cell of bar however narrow.
    const std::size_t used = labelWidth + countWidth + 5;
    const std::size_t barCells = width > used ? width - used : 1;
    static constexpr const char* kBy[] = {"day", "week", "month"};
    std::string out = escapeControls(name) + ": downloads per " + kBy[static_cast<int>(by)] + "\n";
    for (const PeriodCount& p : periods) {
        std::int64_t eighths = most > 0 ? (p.downloads * static_cast<std::int64_t>(barCells) * 8 + most / 2) / most : 0;
        // Any download shows: a period with few stands apart from one with none.
        if (p.downloads > 0) eighths = std::max<std::int64_t>(eighths, io.utf8 ? 1 : 8);
        std::string line = periodLabel(p.start, by) + "  " +
                           korva::rightAlign(p.downloads, static_cast<int>(countWidth));
        const std::string b = bar(eighths, io.utf8);
        out += b.empty() ? line + "\n" : line + "  " + b + "\n";
    }
    return out;
}

void runTrend(const TrendOptions& o, Context& context) {
    const Board board = readBoard();
    const auto history = HistoryReader::openIfPresent(historyPath(board, o.databasePath));
    // The name as given is the history's in the common case; only a name it does not hold is
    // looked for among all names of the master file and the history.
    std::optional<std::string> name = o.name;
    std::vector<std::int64_t> ids = history ? history->idsOf(o.name) : std::vector<std::int64_t>{};
    if (ids.empty()) {
        std::vector<std::string> known;
        for (const MasterEntry& e : readMasterEntries(board.masterPath)) known.push_back(e.name);
        if (history)
            for (const auto& [n, fileIds] : history->files()) known.push_back(n);
        name = resolveName(o.name, known);
        // A whole name that an xferlog gave stands for its file's 12-character key.
        if (!name && history) name = history->keyOfLongName(o.name);
        if (!name) throw Failure{kNoInput, "no file named '" + o.name + "' in the master file or the history"};
        if (history) ids = history->idsOf(*name);
    }

    const std::optional<Day> since = o.since.empty() ? std::nullopt : parseIsoDay(o.since);
    const std::vector<DayDownloads> days = history ? history->daysOf(ids, since) : std::vector<DayDownloads>{};
    const Day today = dayOf(context.clock.today());
    // Without --since the trend starts at the first recorded download; a file without any shows
    // the current period only.
    const Day start = since ? *since : !days.empty() ? days.front().day : today;

    std::vector<PeriodCount> periods;
    auto next = days.begin();
    for (Day p = periodStart(start, o.by); p <= today; p = nextPeriod(p, o.by)) {
        const Day end = nextPeriod(p, o.by);
        PeriodCount count{.start = p, .downloads = 0};
        for (; next != days.end() && next->day < end; ++next) count.downloads += next->downloads;
        periods.push_back(count);
    }

    if (o.format == Format::Text) {
        std::string shown = *name;
        if (history) {
            const std::map<std::string, std::string> whole = history->longNames();
            if (const auto it = whole.find(*name); it != whole.end()) shown = it->second;
        }
        context.io.out << chart(shown, o.by, periods, context.io);
        return;
    }
    Table table{.columns = {{"period", "Period"}, {"downloads", "Downloads"}}, .rows = {}};
    for (const PeriodCount& p : periods) table.rows.push_back({periodLabel(p.start, o.by), p.downloads});
    context.io.out << render(table, o.format);
}

}  // namespace

void addTrendCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<TrendOptions>();
    CLI::App* cmd = app.add_subcommand("trend", "One file's downloads per day, week or month");
    cmd->add_option("NAME", o->name, "The file's name, as in the master file")->required();
    const std::vector<std::pair<std::string, Period>> periods{
        {"day", Period::Days}, {"week", Period::Weeks}, {"month", Period::Months}};
    cmd->add_option("--by", o->by, "The period: day, week (from Monday) or month")
        ->transform(choice(periods))
        ->type_name("PERIOD")
        ->default_str("month");
    cmd->add_option("--since", o->since, "From this day on (default: the first recorded download)")
        ->check(isoDateValidator())
        ->type_name("DATE");
    addFormatOption(cmd, o->format, {Format::Text, Format::Csv, Format::Json});
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExamples:\n  korva trend TIDECHRT.ZIP\n  korva trend TIDECHRT.ZIP --by week --since 2026-10-01");
    cmd->callback([o, &context] { context.action = [o, &context] { runTrend(*o, context); }; });
}

}  // namespace korva::cli
