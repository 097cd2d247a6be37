// korva summary: one screen of the board's totals in a window of days against the window of the
// same length before it, per source, with the busiest day and hour.
#include <cstdio>
#include <memory>

#include "korva/cli/output.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/store/queries.hpp"

namespace korva::cli {

namespace {

// Handed to resolveWindow as the length to fall back on. The subcommand's help text spells out the
// same 30 days, so the two change together.
constexpr int kDefaultDays = 30;

using Totals = HistoryReader::SourceTotals;

// The aborted share of the transfers begun; none when none was.
std::string abortedRate(const Totals& t) {
    // With 90 downloads, 6 uploads and 4 aborted the share is 4 of 100, not 4 of 96. The qualifier
    // is needed: a bare abortedRate would find this one-argument function first and not compile.
    return cli::abortedRate(t.aborted, t.downloads + t.uploads + t.aborted, "-");
}

// Measures with displayWidth, not size(), so that text of several bytes per character still lines
// up. Text already as wide as the column comes back whole, never cut.
std::string padLeft(const std::string& s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return w >= width ? s : std::string(width - w, ' ') + s;
}

std::string padRight(const std::string& s, std::size_t width) {
    const std::size_t w = displayWidth(s);
    return w >= width ? s : s + std::string(width - w, ' ');
}

// A row's cells as finished text, kept until all rows exist because the column widths depend on
// the widest of them.
struct Line {
    std::string label, now, before, change;
};

// Appends the same rows for the whole board and for one source. `calls` is false for FTP, which
// leaves that one row out.
void addRows(std::vector<Line>& lines, const std::string& prefix, const Totals& now, const Totals& before, bool calls) {
    // "Downloads" alone, "BBS downloads" behind a source's name.
    auto label = [&prefix](std::string what) {
        // Works on its own copy of the word and counts on a lower-case ASCII first letter: 'd' -
        // 'a' + 'A' is 'D'.
        if (prefix.empty()) what[0] = static_cast<char>(what[0] - 'a' + 'A');
        return prefix + what;
    };
    // The pointer to member makes both columns and the change come from the same field.
    auto count = [&](const char* what, std::int64_t Totals::*field) {
        lines.push_back({label(what), groupThousands(now.*field), groupThousands(before.*field),
                         changeText(now.*field, before.*field)});
    };
    count("downloads", &Totals::downloads);
    count("uploads", &Totals::uploads);
    lines.push_back({label("aborted rate"), abortedRate(now), abortedRate(before), ""});
    if (calls) count("calls", &Totals::calls);
    count("callers", &Totals::callers);
    count("bytes", &Totals::bytes);
}

void runSummary(const WindowOptions& o, const std::string& databasePath, Context& context) {
    const Board board = readBoard();
    HistoryReader history(historyPath(board, databasePath));
    const Window window = resolveWindow(o, dayOf(context.clock.today()), kDefaultDays);
    const Window earlier = window.before();
    const HistoryReader::WindowTotals now = history.windowTotals(window.from, window.to);
    const HistoryReader::WindowTotals before = history.windowTotals(earlier.from, earlier.to);
    // Both ends belong to the window: the 1st to the 30th is a difference of 29, and 30 days.
    const auto days = (window.to - window.from).count() + 1;

    std::vector<Line> lines;
    addRows(lines, "", now.all, before.all, true);
    // A source without an entry in the window counts as empty totals, so its rows are still
    // printed.
    auto source = [](const HistoryReader::WindowTotals& t, const char* name) {
        const auto it = t.bySource.find(name);
        return it != t.bySource.end() ? it->second : Totals{};
    };
    addRows(lines, "BBS ", source(now, history::kBbsSource), source(before, history::kBbsSource), true);
    addRows(lines, "FTP ", source(now, history::kFtpSource), source(before, history::kFtpSource), false);

    std::string out = isoDay(window.from) + " to " + isoDay(window.to) + " (" + std::to_string(days) +
                      (days == 1 ? " day" : " days") + ") against " + isoDay(earlier.from) + " to " +
                      isoDay(earlier.to) + "\n\n";
    // 11 is the length of "This window", the longest heading above the number columns; longer
    // numbers widen them.
    std::size_t labelWidth = 0, nowWidth = 11, beforeWidth = 11;
    for (const Line& l : lines) {
        labelWidth = std::max(labelWidth, displayWidth(l.label));
        nowWidth = std::max(nowWidth, displayWidth(l.now));
        beforeWidth = std::max(beforeWidth, displayWidth(l.before));
    }
    auto line = [&](const Line& l) {
        // 6 is the length of "Change". Rows with a short or empty last cell would end in blanks,
        // which are trimmed.
        std::string text = padRight(l.label, labelWidth) + "  " + padLeft(l.now, nowWidth) + "  " +
                           padLeft(l.before, beforeWidth) + "  " + padLeft(l.change, 6);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        out += text + "\n";
    };
    line({"", "This window", "Before", "Change"});
    for (const Line& l : lines) line(l);

    out += "\n";
    out += padRight("Busiest day", labelWidth) + "  ";
    out += now.busiestDay ? isoDay(*now.busiestDay) + ", " + groupThousands(now.busiestDayTransfers) +
                                (now.busiestDayTransfers == 1 ? " transfer" : " transfers")
                          : std::string("-");
    out += "\n";
    // 24 is one past the last hour and stands for "none found yet".
    std::size_t busiest = 24;
    for (std::size_t h = 0; h < 24; ++h) {
        const std::int64_t n = now.hourCalls[h] + now.hourTransfers[h];
        // The test for 24 comes first, so the arrays are never read past their end. A strict
        // comparison keeps the earliest hour on a tie: 5 at 09:00 and 5 at 14:00 gives 09:00.
        if (n > 0 && (busiest == 24 || n > now.hourCalls[busiest] + now.hourTransfers[busiest])) busiest = h;
    }
    out += padRight("Busiest hour", labelWidth) + "  ";
    if (busiest == 24) {
        out += "-\n";
    } else {
        // The end of the hour wraps at midnight: hour 23 prints as 23:00-00:00.
        auto clock = [](std::size_t h) { return (h < 10 ? "0" : "") + std::to_string(h) + ":00"; };
        out += clock(busiest) + "-" + clock((busiest + 1) % 24) + ", " + groupThousands(now.hourCalls[busiest]) +
               (now.hourCalls[busiest] == 1 ? " call, " : " calls, ") + groupThousands(now.hourTransfers[busiest]) +
               (now.hourTransfers[busiest] == 1 ? " transfer\n" : " transfers\n");
    }
    context.io.out << out;
}

}  // namespace

void addSummaryCommand(CLI::App& app, Context& context) {
    // Shared, because the parser fills these in after this function has returned.
    auto o = std::make_shared<WindowOptions>();
    auto databasePath = std::make_shared<std::string>();
    CLI::App* cmd = app.add_subcommand("summary", "Totals against the window before (default: 30 days)");
    addWindowOptions(cmd, *o);
    addDatabaseOption(cmd, *databasePath);
    cmd->footer("\nExamples:\n  korva summary\n  korva summary --days 7");
    // Parsing only stores the action; the work starts when context.action is called. `context` is
    // held by reference and must outlive both lambdas.
    cmd->callback([o, databasePath, &context] {
        context.action = [o, databasePath, &context] { runSummary(*o, *databasePath, context); };
    });
}

}  // namespace korva::cli
