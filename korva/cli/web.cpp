#include "korva/cli/web.hpp"

#include <algorithm>
#include <memory>
#include <system_error>

#include "common/bulletin_file.hpp"
#include "korva/store/dates.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/history.hpp"
#include "korva/night/messages.hpp"
#include "korva/cli/output.hpp"
#include "korva/night/board_guard.hpp"
#include "korva/cli/master_entries.hpp"
#include "korva/store/queries.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/status.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

// The page's file in `dir`.
std::string pagePath(const std::string& dir) {
    if (dir.empty()) return "index.html";
    return dir.back() == '/' ? dir + "index.html" : dir + "/index.html";
}

constexpr auto kAllTimeEntries = static_cast<std::size_t>(kBulletinEntries);  // as many as the bulletin lists
constexpr std::size_t kWindowEntries = 20;
constexpr std::size_t kSparklines = 20;
constexpr int kSparklineMonths = 12;

// Everything the page shows, gathered before a byte of it is written.
struct PageData {
    std::string title;
    std::string made;
    std::vector<Ranked> allTime;
    bool hasHistory = false;
    std::vector<Ranked> last7, last30;
    std::vector<std::string> months;                              // the sparklines' months, oldest first
    std::map<std::string, std::vector<std::int64_t>> sparklines;  // per name, one count per month
};

PageData gather(const Board& board, const std::string& databasePath, const Clock& clock) {
    PageData d;
    d.title = displayName(board.config.bbsTitle);
    d.made = isoLocalTime(clock.now());
    const std::vector<MasterEntry> master = readMasterEntries(board.masterPath);
    CountsByName listed;
    // The bulletin's rule: the files with more than the threshold's downloads.
    for (const auto& [name, n] : allTimeCounts(master))
        if (n > board.config.minDownloads && n > 0) listed.emplace(name, n);
    d.allTime = rank(listed, kAllTimeEntries);

    const auto history = HistoryReader::openIfPresent(databasePath);
    if (!history) return d;
    d.hasHistory = true;
    const Day today = dayOf(clock.today());
    auto [counts30, counts7] = history->downloadsInTwoWindows(today - std::chrono::days(29),
                                                              today - std::chrono::days(6), today);
    d.last30 = rank(counts30, kWindowEntries);
    d.last7 = rank(counts7, kWindowEntries);

    Day first = periodStart(today, Period::Months);
    for (int i = 1; i < kSparklineMonths; ++i) first = periodStart(first - std::chrono::days(1), Period::Months);
    for (Day m = first; m <= today; m = nextPeriod(m, Period::Months))
        d.months.push_back(periodLabel(m, Period::Months));
    for (std::size_t i = 0; i < std::min(kSparklines, d.allTime.size()); ++i) {
        std::vector<std::int64_t>& line = d.sparklines[d.allTime[i].name];
        line.assign(d.months.size(), 0);
        for (const DayDownloads& day : history->daysOf(d.allTime[i].name, first)) {
            const std::string month = periodLabel(day.day, Period::Months);
            const auto at = std::find(d.months.begin(), d.months.end(), month);
            if (at != d.months.end()) line[static_cast<std::size_t>(at - d.months.begin())] += day.downloads;
        }
    }
    return d;
}

// Twelve bars, the highest month full height; the counts in its title for a reader and a
// screen reader.
std::string sparkline(const std::vector<std::int64_t>& counts, const std::vector<std::string>& months) {
    constexpr int kBarWidth = 7, kGap = 2, kHeight = 20;
    const std::int64_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    const int width = static_cast<int>(counts.size()) * (kBarWidth + kGap) - kGap;
    std::string label;
    for (std::size_t i = 0; i < counts.size(); ++i)
        label += (i > 0 ? ", " : "") + months[i] + ": " + std::to_string(counts[i]);
    std::string svg = "<svg class=\"spark\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                      std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" + escapeHtml(label) + "\"><title>" +
                      escapeHtml(label) + "</title>";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        const int h = most > 0 ? static_cast<int>((counts[i] * (kHeight - 1) + most - 1) / most) + 1 : 1;
        svg += "<rect x=\"" + std::to_string(static_cast<int>(i) * (kBarWidth + kGap)) + "\" y=\"" +
               std::to_string(kHeight - h) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
               std::to_string(h) + "\"" + (counts[i] == 0 ? " class=\"zero\"" : "") + "/>";
    }
    return svg + "</svg>";
}

std::string rankingTable(const std::vector<Ranked>& rows, const PageData* sparklines) {
    std::string html = "<table><thead><tr><th class=\"num\">#</th><th>File</th><th class=\"num\">Downloads</th>";
    if (sparklines != nullptr) html += "<th class=\"spark-col\">Last 12 months</th>";
    html += "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        html += "<tr><td class=\"num\">" + std::to_string(i + 1) + "</td><td class=\"name\">" +
                escapeHtml(rows[i].name) + "</td><td class=\"num\">" + std::to_string(rows[i].count) + "</td>";
        if (sparklines != nullptr) {
            const auto s = sparklines->sparklines.find(rows[i].name);
            html += "<td class=\"spark-col\">";
            if (s != sparklines->sparklines.end()) html += sparkline(s->second, sparklines->months);
            html += "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</tbody></table>\n";
}

constexpr const char* kStyle = R"css(
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;
 color:#1b2631;background:#eef2f5;line-height:1.45}
header{background:#12324a;color:#fff;padding:1rem 1.25rem}
header h1{margin:0;font-size:1.5rem;overflow-wrap:anywhere}
header p{margin:.25rem 0 0;color:#c9d8e4;font-size:.9rem}
main{max-width:70rem;margin:0 auto;padding:1rem;display:grid;gap:1rem;grid-template-columns:minmax(0,1fr)}
main>*{min-width:0}
@media (min-width:52rem){main{grid-template-columns:minmax(0,3fr) minmax(0,2fr)}}
.side{display:grid;gap:1rem;align-content:start}
section{background:#fff;border-radius:.5rem;padding:.75rem 1rem;box-shadow:0 1px 2px rgba(0,0,0,.08)}
h2{margin:.25rem 0 .5rem;font-size:1.1rem}
table{width:100%;border-collapse:collapse}
th,td{padding:.3rem .4rem;border-bottom:1px solid #e2e8ee;text-align:left;vertical-align:middle}
th{font-size:.8rem;color:#55667a;font-weight:600}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.name{font-family:ui-monospace,"DejaVu Sans Mono",Menlo,Consolas,monospace;overflow-wrap:break-word}
.spark-col{width:1%}
svg.spark{display:block}
svg.spark rect{fill:#2f7fb5}
svg.spark rect.zero{fill:#c6d3de}
p.none{color:#55667a;margin:.25rem 0}
footer{text-align:center;color:#55667a;font-size:.8rem;padding:0 1rem 1.5rem}
@media (max-width:30rem){main{padding:.5rem;gap:.5rem}section{padding:.5rem .6rem}th,td{padding:.25rem .25rem}
 th{font-size:.72rem}td.name{font-size:.85rem}svg.spark{width:60px;height:16px}}
)css";

std::string page(const PageData& d) {
    const std::string title = d.title.empty() ? "File downloads" : d.title;
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
        escapeHtml(title) + " – downloads</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<header><h1>" + escapeHtml(title) + "</h1><p>Downloads as of <time datetime=\"" + escapeHtml(d.made) +
            "\">" + escapeHtml(d.made) + "</time></p></header>\n<main>\n";
    html += "<section id=\"all-time\"><h2>Most downloaded, all time</h2>\n";
    html += d.allTime.empty() ? std::string("<p class=\"none\">No downloads yet.</p>\n")
                              : rankingTable(d.allTime, d.hasHistory ? &d : nullptr);
    html += "</section>\n<div class=\"side\">\n";
    const std::pair<const char*, const std::vector<Ranked>*> windows[] = {{"Last 7 days", &d.last7},
                                                                          {"Last 30 days", &d.last30}};
    for (const auto& [heading, rows] : windows) {
        html += std::string("<section id=\"") + (rows == &d.last7 ? "last-7" : "last-30") + "\"><h2>" + heading +
                "</h2>\n";
        if (!d.hasHistory) html += "<p class=\"none\">No download history yet.</p>\n";
        else if (rows->empty()) html += "<p class=\"none\">No downloads in these days.</p>\n";
        else html += rankingTable(*rows, nullptr);
        html += "</section>\n";
    }
    html += "</div>\n</main>\n<footer>Made by korva from the board's download counts.</footer>\n</body>\n</html>\n";
    return html;
}

struct WebOptions {
    std::string output = ".";
    std::string databasePath;
};

}  // namespace

std::string escapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

void writeWebPage(const Board& board, const std::string& databasePath, const std::string& dir, const Clock& clock) {
    refuseBoardFileAsOutput(board, databasePath, pagePath(dir), "the page");
    const std::string html = page(gather(board, databasePath, clock));
    if (const int error = makeDirectories(dir); error != 0)
        throw failureFor(fileError(Module::TextFile, Op::Create, dir, error), FileRole::Output);
    replaceFile(pagePath(dir), html);
}

void addWebCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<WebOptions>();
    CLI::App* cmd = app.add_subcommand("web", "Write the web page DIR/index.html");
    cmd->add_option("--output", o->output, "The page's directory (created when missing)")
        ->type_name("DIR")
        ->capture_default_str();
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExample:\n  korva web --output /srv/www/bbs");
    cmd->callback([o, &context] {
        context.action = [o, &context] {
            const Board board = readBoard();
            writeWebPage(board, historyPath(board, o->databasePath), o->output, context.clock);
        };
    });
}

void addNightlyWebOption(CLI::App& app, Context& context) {
    CLI::App* nightly = app.get_subcommand("nightly");
    nightly->add_option("--web", "Write the statistics page DIR/index.html after the night")
        ->type_name("DIR")
        ->each([&context](const std::string& dir) {
            // The page comes after the night is counted: a page that cannot be written is
            // reported and leaves the night as it is.  Were it to end the run, the next night
            // would stop at the same page while completing this one, and count nothing.
            context.afterNight.push_back([dir, &context](const Board& board, history::Database& db) {
                try {
                    writeWebPage(board, db.path(), dir, context.clock);
                    context.messages.step("wrote the page " + pagePath(dir));
                } catch (const Failure& f) {
                    context.messages.error("the page was not written: " + f.message);
                } catch (const store::StoreError& e) {
                    context.messages.error("the page was not written: " + e.message);
                } catch (const RunError& e) {
                    context.messages.error("the page was not written: " + e.reportText());
                }
            });
        });
}

}  // namespace korva::cli
