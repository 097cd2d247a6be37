/*
 * Builds a static web site from the board's master file and download history: index.html with
 * rankings, totals and charts, and one page per listed file in a folder beside it. gather reads
 * everything into a PageData, page and filePage turn that into HTML without further reading, and
 * writeWebPage puts the results on disk. Without a history only the all-time ranking has content.
 * Names and titles are held as plain text and go through escapeHtml where they enter the markup.
 * The web command runs this as its own action, while the nightly option queues it behind the night
 * and turns the failures it catches into messages.
 */
#include "korva/cli/web.hpp"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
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

// The page's file in `dir`, and its folder of file pages.
std::string inDir(const std::string& dir, const std::string& name) {
    // An empty directory means the current one; adding a slash here would point at the root
    // instead. It also makes back() valid on the next line.
    if (dir.empty()) return name;
    // "www" and "www/" both give "www/index.html".
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}
// The check against board files, the writing and the nightly message all take the path from here,
// so they mean the same file.
std::string pagePath(const std::string& dir) { return inDir(dir, "index.html"); }

constexpr auto kAllTimeEntries = static_cast<std::size_t>(kBulletinEntries);  // as many as the bulletin lists
constexpr std::size_t kWindowEntries = 20;
// Only the first entries of the all-time list get a sparkline, as each one costs a query of its
// own.
constexpr std::size_t kSparklines = 20;
// The current month is one of the twelve.
constexpr int kSparklineMonths = 12;
// The headings on the pages say 90 and 30 days in words of their own; a change here must be made
// there too.
constexpr int kChartDays = 90;
constexpr int kTotalsDays = 30;
constexpr std::size_t kCallerEntries = 20;
// Part of the links as well as of the paths on disk. It must hold no slash, because writeWebPage
// cuts a page's path at the first one to get the bare file name.
constexpr const char* kFilesFolder = "files";

// Everything the page shows, gathered before a byte of it is written.
struct PageData {
    // May be empty; page and filePage then put "File downloads" in its place.
    std::string title;
    std::string made, madeText;  // ISO 8601, and as a person reads it
    std::vector<Ranked> allTime;
    // While this is false, the members filled from the history stay empty and withCallers stays
    // false.
    bool hasHistory = false;
    std::vector<Ranked> last7, last30;
    std::vector<std::string> months;                              // the sparklines' months, oldest first
    // Each vector is as long as `months` and uses the same positions.
    std::map<std::string, std::vector<std::int64_t>> sparklines;  // per name, one count per month
    std::map<std::string, std::string> wholeNames;                // key -> whole name
    HistoryReader::WindowTotals totals, totalsBefore;             // the last 30 days, the 30 before
    Window totalsWindow{}, beforeWindow{};
    Window chartWindow{};
    // Need not hold a day without downloads; dailyBars puts the zeros in.
    std::map<Day, std::int64_t> perDay;  // downloads, the last 90 days
    HistoryReader::WindowTotals chartTotals;
    bool withCallers = false;
    std::vector<RankedCaller> callersAllTime, callers30;
    // Paths are relative to the index page and already fit for a link.
    std::map<std::string, std::string> pages;  // name -> "files/....html"
    // The file pages' contents: per name its days with downloads, and its master count.
    std::map<std::string, std::vector<DayDownloads>> fileDays;
    // Holds every name of the master file, also those below the bulletin's threshold, since such a
    // file can still be listed for the last 7 or 30 days.
    std::map<std::string, std::int64_t> masterCounts;
    Day today{};
};

// A name as a file name that any file system and web server takes: letters, digits, '.', '-'
// and '_' kept, everything else '_', no leading dot.
std::string safeFileName(const std::string& name) {
    std::string out;
    for (const char c : name) {
        // The ranges are spelled out so that the result does not depend on the locale. The test
        // goes byte by byte, so a letter of two bytes in UTF-8 becomes two underscores.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        out += keep ? c : '_';
    }
    // Must come before the next line, since front() needs at least one character.
    if (out.empty()) out = "file";
    // ".profile" becomes "_profile", and ".." becomes "_.", which no longer names the parent
    // directory.
    if (out.front() == '.') out.front() = '_';
    return out;
}

// ASCII is enough here, as safeFileName leaves no other letters.
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// One page per listed name; names that come out the same (ignoring case, for file systems that
// do) are numbered in name order: "A_B.ZIP.html", "A_B.ZIP-2.html".
std::map<std::string, std::string> pageNames(const std::set<std::string>& names,
                                             const std::map<std::string, std::string>& wholeNames) {
    std::map<std::string, std::string> out;
    std::set<std::string> taken;
    // The set is walked in sorted order, so the same names get the same numbers on every run.
    for (const std::string& name : names) {
        const auto whole = wholeNames.find(name);
        // The page is called after the whole name where one is known, although the map's key
        // remains the short one.
        const std::string base = safeFileName(whole != wholeNames.end() ? whole->second : name);
        std::string file = base + ".html";
        // "a b.zip" and "a_b.zip" both come out as "a_b.zip": the first gets "a_b.zip.html", the
        // second "a_b.zip-2.html". Checking each candidate against `taken` also covers a numbered
        // name that another file already has.
        for (int n = 2; taken.contains(lowerAscii(file)); ++n) file = base + "-" + std::to_string(n) + ".html";
        taken.insert(lowerAscii(file));
        out.emplace(name, std::string(kFilesFolder) + "/" + file);
    }
    return out;
}

// Collects for both kinds of page. The steps depend on each other: the whole names must be read
// before pageNames uses them, and the names of all lists must be known before the per-file days
// are fetched.
PageData gather(const Board& board, const std::string& databasePath, const Clock& clock, bool withCallers) {
    PageData d;
    d.title = displayName(board.config.bbsTitle);
    d.made = isoLocalTime(clock.now());
    d.madeText = readableLocalTime(clock.now());
    // Read once and used for every window, so all of them end on the same day even if midnight
    // passes meanwhile.
    d.today = dayOf(clock.today());
    const std::vector<MasterEntry> master = readMasterEntries(board.masterPath);
    CountsByName listed;
    // The bulletin's rule: the files with more than the threshold's downloads.
    for (const auto& [name, n] : allTimeCounts(master)) {
        // Recorded before the threshold is applied, so that file pages can show the count of any
        // file in the master.
        d.masterCounts[name] = n;
        // The second test keeps files without downloads out even if the threshold is below zero.
        if (n > board.config.minDownloads && n > 0) listed.emplace(name, n);
    }
    d.allTime = rank(listed, kAllTimeEntries);

    const auto history = HistoryReader::openIfPresent(databasePath);
    std::set<std::string> names;
    // Done before the history is looked at, because the all-time ranking links to file pages with
    // or without one.
    for (const Ranked& r : d.allTime) names.insert(r.name);
    if (!history) {
        // wholeNames is still empty here, so the pages are named after the keys themselves.
        d.pages = pageNames(names, d.wholeNames);
        return d;
    }
    d.hasHistory = true;
    const Day today = d.today;
    // Today counts as a day, hence 29 and 6: on the 30th the windows start on the 1st and the
    // 24th. The longer window comes first in the result.
    auto [counts30, counts7] = history->downloadsInTwoWindows(today - std::chrono::days(29),
                                                              today - std::chrono::days(6), today);
    d.last30 = rank(counts30, kWindowEntries);
    d.last7 = rank(counts7, kWindowEntries);
    d.wholeNames = history->longNames();

    // The sparklines begin at the first month the history records (at most 12 months back).
    Day first = periodStart(today, Period::Months);
    const std::optional<Day> recorded = history->firstRecordedDay();
    // Steps back a month by taking the day before the 1st and then that month's start: 1 March, 28
    // February, 1 February. With today 15 March and records from 20 January it stops at 1 January,
    // giving three months. With nothing recorded only the current month remains.
    for (int i = 1; i < kSparklineMonths && recorded && first > *recorded; ++i)
        first = periodStart(first - std::chrono::days(1), Period::Months);
    for (Day m = first; m <= today; m = nextPeriod(m, Period::Months))
        d.months.push_back(periodLabel(m, Period::Months));
    for (std::size_t i = 0; i < std::min(kSparklines, d.allTime.size()); ++i) {
        // The reference stays valid while later names are added, since a std::map does not move
        // its elements.
        std::vector<std::int64_t>& line = d.sparklines[d.allTime[i].name];
        // Months without downloads must have their zero in place, or the bars would slip against
        // the month labels.
        line.assign(d.months.size(), 0);
        for (const DayDownloads& day : history->daysOf(d.allTime[i].name, first)) {
            const std::string month = periodLabel(day.day, Period::Months);
            // Matched by label rather than by date. A day whose month is not among the labels is
            // skipped instead of written outside the vector.
            const auto at = std::find(d.months.begin(), d.months.end(), month);
            if (at != d.months.end()) line[static_cast<std::size_t>(at - d.months.begin())] += day.downloads;
        }
    }

    d.totalsWindow = {.from = today - std::chrono::days(kTotalsDays - 1), .to = today};
    // The window of the same length just before, which feeds the comparison column of the totals.
    d.beforeWindow = d.totalsWindow.before();
    d.totals = history->windowTotals(d.totalsWindow.from, d.totalsWindow.to);
    d.totalsBefore = history->windowTotals(d.beforeWindow.from, d.beforeWindow.to);
    d.chartWindow = {.from = today - std::chrono::days(kChartDays - 1), .to = today};
    d.perDay = history->downloadsPerDay(d.chartWindow.from, d.chartWindow.to);
    // The pages take only the calls per hour from these totals; the daily chart uses perDay.
    d.chartTotals = history->windowTotals(d.chartWindow.from, d.chartWindow.to);

    // Set only after the history was found, so the page has no caller sections without one.
    d.withCallers = withCallers;
    if (withCallers) {
        // No bounds on either side means all recorded time.
        d.callersAllTime = rankCallers(history->callerTotals(std::nullopt, std::nullopt), CallerSort::Downloads,
                                       kCallerEntries);
        d.callers30 = rankCallers(history->callerTotals(d.totalsWindow.from, d.totalsWindow.to), CallerSort::Downloads,
                                  kCallerEntries);
    }

    // A file can be in these lists without being in the all-time one, for example when it is new
    // and still below the threshold.
    for (const Ranked& r : d.last7) names.insert(r.name);
    for (const Ranked& r : d.last30) names.insert(r.name);
    d.pages = pageNames(names, d.wholeNames);
    // All recorded days, not just 90, because a file's monthly chart goes back to its first
    // download.
    for (const std::string& name : names) d.fileDays[name] = history->daysOf(name, std::nullopt);
    return d;
}

// For display only. Lookups in PageData's maps must go on using the key.
std::string shownName(const PageData& d, const std::string& name) {
    const auto it = d.wholeNames.find(name);
    return it != d.wholeNames.end() ? it->second : name;
}

// Bytes in decimal units for a reader ("3.37 GB"); the exact count goes in the cell's title.
std::string readableBytes(std::int64_t n) {
    static constexpr const char* kUnits[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    // Small numbers are shown exactly, which also leaves the units below to start at kB.
    if (n < 1000) return groupThousands(n) + (n == 1 ? " byte" : " bytes");
    double v = static_cast<double>(n);
    std::size_t unit = 0;
    // The second condition stops at the last unit, so larger values stay in PB rather than index
    // past the table. 3,370,000,000 is divided three times and gives 3.37 GB.
    while (v >= 1000 && unit + 1 < std::size(kUnits)) {
        v /= 1000;
        ++unit;
    }
    char text[32];
    // The decimals shrink as the number grows, to keep about three digits: 3.37, 33.7, 337.
    std::snprintf(text, sizeof text, v < 10 ? "%.2f %s" : v < 100 ? "%.1f %s" : "%.0f %s", v, kUnits[unit]);
    return text;
}

std::string num(std::int64_t n) { return "<td class=\"num\">" + groupThousands(n) + "</td>"; }

// Twelve bars at the most, the highest month full height; the counts in its title for a reader
// and a screen reader.
std::string sparkline(const std::vector<std::int64_t>& counts, const std::vector<std::string>& months) {
    // In the units of the viewBox; the style sheet may show the drawing smaller on a narrow
    // screen.
    constexpr int kBarWidth = 7, kGap = 2, kHeight = 20;
    // max_element returns the end iterator for an empty vector, which must not be dereferenced.
    const std::int64_t most = counts.empty() ? 0 : *std::max_element(counts.begin(), counts.end());
    // No gap follows the last bar: twelve bars take 12 * 9 - 2 = 106.
    const int width = static_cast<int>(counts.size()) * (kBarWidth + kGap) - kGap;
    std::string label;
    // Reads both vectors by the same index, so `months` must be at least as long as `counts`.
    for (std::size_t i = 0; i < counts.size(); ++i)
        label += (i > 0 ? ", " : "") + months[i] + ": " + groupThousands(counts[i]);
    std::string svg = "<svg class=\"spark\" width=\"" + std::to_string(width) + "\" height=\"" +
                      std::to_string(kHeight) + "\" viewBox=\"0 0 " + std::to_string(width) + " " +
                      std::to_string(kHeight) + "\" role=\"img\" aria-label=\"" + escapeHtml(label) + "\"><title>" +
                      escapeHtml(label) + "</title>";
    for (std::size_t i = 0; i < counts.size(); ++i) {
        // Rounds up and adds one, so any download stands higher than none. With a highest month of
        // 10, a count of 10 gives 19 + 1 = 20, a count of 1 gives 2 + 1 = 3, and 0 gives the base
        // line of 1.
        const int h = most > 0 ? static_cast<int>((counts[i] * (kHeight - 1) + most - 1) / most) + 1 : 1;
        // In SVG y grows downwards, so a bar of height h starts at kHeight - h in order to stand
        // on the bottom edge.
        svg += "<rect x=\"" + std::to_string(static_cast<int>(i) * (kBarWidth + kGap)) + "\" y=\"" +
               std::to_string(kHeight - h) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
               std::to_string(h) + "\"" + (counts[i] == 0 ? " class=\"zero\"" : "") + "/>";
    }
    return svg + "</svg>";
}

// A bar chart drawn inline: one bar per entry with its own title, the first and last labels under
// it, and the numbers in a table that opens below it.
struct Bar {
    // Plain text; barChart escapes it wherever it is used.
    std::string label;
    std::int64_t value = 0;
};

// `what`, the labels and the column unit are escaped here, but labelHeading and the units in the
// bar titles go in as they are, so those have to be valid markup already. The callers pass fixed
// words.
std::string barChart(const std::vector<Bar>& bars, const std::string& what, const std::string& unitOne,
                     const std::string& unitMany, const std::string& labelHeading) {
    constexpr int kBarWidth = 8, kGap = 2, kHeight = 100;
    std::int64_t most = 0;
    for (const Bar& b : bars) most = std::max(most, b.value);
    // Without bars the sum would be -2, and a viewBox needs a positive width.
    const int width = std::max(1, static_cast<int>(bars.size()) * (kBarWidth + kGap) - kGap);
    // A few bars are not stretched across the page.
    std::string html = "<figure class=\"chart\"><svg style=\"max-width:" + std::to_string(bars.size() * 24) +
                       "px\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(kHeight) +
                       "\" preserveAspectRatio=\"none\" role=\"img\" aria-label=\"" + escapeHtml(what) + "\"><title>" +
                       escapeHtml(what) + "</title>";
    for (std::size_t i = 0; i < bars.size(); ++i) {
        const std::int64_t v = bars[i].value;
        // The same rounding as in the sparkline, over 100 units: with a highest value of 200, a 1
        // gives 1 + 1 = 2 and 200 gives 99 + 1 = 100. A zero keeps a flat bar of 1, so its place
        // and title remain.
        const int h = most > 0 && v > 0 ? static_cast<int>((v * (kHeight - 1) + most - 1) / most) + 1 : 1;
        html += "<rect x=\"" + std::to_string(static_cast<int>(i) * (kBarWidth + kGap)) + "\" y=\"" +
                std::to_string(kHeight - h) + "\" width=\"" + std::to_string(kBarWidth) + "\" height=\"" +
                std::to_string(h) + "\"" + (v == 0 ? " class=\"zero\"" : "") + "><title>" + escapeHtml(bars[i].label) +
                ": " + groupThousands(v) + " " + (v == 1 ? unitOne : unitMany) + "</title></rect>";
    }
    html += "</svg>";
    // front() and back() may not be called on an empty vector.
    if (!bars.empty()) {
        html += "<figcaption><span>" + escapeHtml(bars.front().label) + "</span><span>highest " + groupThousands(most) +
                "</span><span>" + escapeHtml(bars.back().label) + "</span></figcaption>";
    }
    // The count column is headed by the unit, capitalised.
    std::string heading = unitMany;
    // Only a lower-case ASCII letter is changed; any other first character stays as it is.
    if (!heading.empty() && heading[0] >= 'a' && heading[0] <= 'z')
        heading[0] = static_cast<char>(heading[0] - 'a' + 'A');
    html += "</figure>\n<details><summary>The numbers</summary><table><thead><tr><th>" + labelHeading +
            "</th><th class=\"num\">" + escapeHtml(heading) + "</th></tr></thead><tbody>";
    // The table repeats the bars in the same order, so the exact values can be read without
    // pointing at the drawing.
    for (const Bar& b : bars) html += "<tr><td>" + escapeHtml(b.label) + "</td>" + num(b.value) + "</tr>";
    return html + "</tbody></table></details>\n";
}

// `prefix` goes in front of the page's path, which is relative to the index page; a caller there
// passes an empty one.
std::string nameCell(const PageData& d, const std::string& name, const std::string& prefix) {
    const auto page = d.pages.find(name);
    const std::string shown = escapeHtml(shownName(d, name));
    // A name without a page is shown as plain text, not as a dead link.
    if (page == d.pages.end()) return "<td class=\"name\">" + shown + "</td>";
    // The path needs no escaping, as safeFileName leaves only letters, digits, dots, hyphens and
    // underscores in it.
    return "<td class=\"name\"><a href=\"" + prefix + page->second + "\">" + shown + "</a></td>";
}

// `sparklines` adds a fourth column. It has to be on or off for heading and rows alike, or the
// cells would not match their headings.
std::string rankingTable(const PageData& d, const std::vector<Ranked>& rows, bool sparklines) {
    std::string html = "<table><thead><tr><th class=\"num\">#</th><th>File</th><th class=\"num\">Downloads</th>";
    if (sparklines) html += "<th class=\"spark-col\">By month</th>";
    html += "</tr></thead><tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The rank is the position in the list, so the rows must arrive sorted.
        html += "<tr>" + num(static_cast<std::int64_t>(i + 1)) + nameCell(d, rows[i].name, "") + num(rows[i].count);
        if (sparklines) {
            const auto s = d.sparklines.find(rows[i].name);
            html += "<td class=\"spark-col\">";
            // Entries beyond the first kSparklines have no counts; their cell stays empty but is
            // still written, which keeps the columns aligned.
            if (s != d.sparklines.end()) html += sparkline(s->second, d.months);
            html += "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</tbody></table>\n";
}

std::string callersTable(const std::vector<RankedCaller>& rows) {
    std::string html =
        "<table><thead><tr><th class=\"num\">#</th><th>Caller</th><th class=\"num\">Down</th>"
        "<th class=\"num\">Up</th><th class=\"num\">Ratio</th></tr></thead><tbody>\n";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The dash remains when a caller has no ratio; otherwise the number overwrites it.
        char ratio[32] = "–";
        if (rows[i].ratio) std::snprintf(ratio, sizeof ratio, "%.2f", *rows[i].ratio);
        html += "<tr>" + num(static_cast<std::int64_t>(i + 1)) + "<td class=\"caller\">" + escapeHtml(rows[i].name) +
                "</td>" + num(rows[i].totals.downloads) + num(rows[i].totals.uploads) + "<td class=\"num\">" + ratio +
                "</td></tr>\n";
    }
    return html + "</tbody></table>\n";
}

// Aborted transfers are added to the finished ones to get the number begun: 5 aborted beside 90
// downloads and 5 uploads is 5 of 100. The dash is returned when none was begun.
std::string abortedRate(const HistoryReader::SourceTotals& t) {
    return cli::abortedRate(t.aborted, t.downloads + t.uploads + t.aborted, "–");
}

std::string totalsTable(const PageData& d) {
    const auto& a = d.totals.all;
    const auto& b = d.totalsBefore.all;
    std::string html =
        "<table class=\"totals\"><thead><tr><th></th><th class=\"num\">Last 30 days</th>"
        "<th class=\"num\">The 30 before</th><th class=\"num\">Change</th></tr></thead><tbody>\n";
    // The label goes in unescaped, so it must be a fixed text without markup characters.
    auto row = [&html](const char* label, std::int64_t now, std::int64_t before) {
        html += std::string("<tr><th scope=\"row\">") + label + "</th>" + num(now) + num(before) +
                "<td class=\"num\">" + changeText(now, before) + "</td></tr>\n";
    };
    row("Downloads", a.downloads, b.downloads);
    row("Uploads", a.uploads, b.uploads);
    // Written out because `row` takes counts and these cells hold a rate as text; the change cell
    // is left empty but must exist.
    html += "<tr><th scope=\"row\">Aborted</th><td class=\"num\">" + abortedRate(a) + "</td><td class=\"num\">" +
            abortedRate(b) + "</td><td></td></tr>\n";
    row("Calls", a.calls, b.calls);
    row("Callers", a.callers, b.callers);
    // Also outside `row`, since the cell shows a rounded figure and carries the exact one in its
    // title. The change is worked out from the exact numbers.
    html += "<tr><th scope=\"row\">Bytes</th><td class=\"num\" title=\"" + groupThousands(a.bytes) + " bytes\">" +
            readableBytes(a.bytes) + "</td><td class=\"num\" title=\"" + groupThousands(b.bytes) + " bytes\">" +
            readableBytes(b.bytes) + "</td><td class=\"num\">" + changeText(a.bytes, b.bytes) + "</td></tr>\n";
    return html + "</tbody></table>\n";
}

// Placed inside every page, so a page needs no other file to look right. The class names are those
// the functions here write into the markup; rename one only in both places. The raw string ends at
// the closing parenthesis followed by css and a quote, so quotes and parentheses may stand freely
// inside.
constexpr const char* kStyle = R"css(
*{box-sizing:border-box}
html{-webkit-text-size-adjust:100%}
body{margin:0;font-family:system-ui,-apple-system,"Segoe UI",Roboto,"Helvetica Neue",Arial,sans-serif;
 color:#1b2631;background:#eef2f5;line-height:1.45}
header{background:#12324a;color:#fff;padding:1rem 1.25rem}
header h1{margin:0;font-size:1.5rem;overflow-wrap:anywhere}
header p{margin:.25rem 0 0;color:#c9d8e4;font-size:.9rem}
header a{color:#fff}
main{max-width:70rem;margin:0 auto;padding:1rem;display:grid;gap:1rem;grid-template-columns:minmax(0,1fr)}
main>*{min-width:0}
@media (min-width:52rem){main{grid-template-columns:minmax(0,3fr) minmax(0,2fr)}.wide{grid-column:1/-1}}
.side,.column{display:grid;gap:1rem;align-content:start}
.column>*,.side>*{min-width:0}
section{background:#fff;border-radius:.5rem;padding:.75rem 1rem;box-shadow:0 1px 2px rgba(0,0,0,.08);min-width:0}
h2{margin:.25rem 0 .5rem;font-size:1.1rem}
table{width:100%;border-collapse:collapse}
th,td{padding:.3rem .4rem;border-bottom:1px solid #e2e8ee;text-align:left;vertical-align:middle}
th{font-size:.8rem;color:#55667a;font-weight:600}
.num{text-align:right;font-variant-numeric:tabular-nums;white-space:nowrap}
td.name{font-family:ui-monospace,"DejaVu Sans Mono",Menlo,Consolas,monospace;overflow-wrap:anywhere}
td.name a{color:#17557f}
td.caller{overflow-wrap:anywhere}
.spark-col{width:1%}
svg.spark{display:block}
svg.spark rect,figure.chart rect{fill:#2f7fb5}
svg.spark rect.zero,figure.chart rect.zero{fill:#c6d3de}
figure.chart{margin:.25rem 0 .5rem}
figure.chart svg{display:block;width:100%;height:8rem}
figure.chart figcaption{display:flex;justify-content:space-between;gap:.5rem;font-size:.75rem;color:#55667a}
table.totals th{white-space:normal}
details{margin:.25rem 0}
summary{cursor:pointer;color:#17557f;font-size:.9rem}
details table{max-width:22rem}
p.none{color:#55667a;margin:.25rem 0}
footer{text-align:center;color:#55667a;font-size:.8rem;padding:0 1rem 1.5rem}
@media (max-width:30rem){main{padding:.5rem;gap:.5rem}section{padding:.5rem .6rem}th,td{padding:.25rem .25rem}
 th{font-size:.72rem}td.name{font-size:.85rem}svg.spark{width:60px;height:16px}table.totals td{font-size:.85rem}}
)css";

// Leaves the body open; page and filePage each close it at their end. The title is expected as
// plain text, since escaping it twice would show the entities.
std::string head(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
           escapeHtml(title) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
}

// The attribute carries the ISO form for programs, the element's text the one for people.
std::string madeAt(const PageData& d) {
    return "<time datetime=\"" + escapeHtml(d.made) + "\">" + escapeHtml(d.madeText) + "</time>";
}

// Includes both ends and gives a day without an entry the value 0, so the bars are evenly spaced
// in time: a 90-day window always gives 90 bars.
std::vector<Bar> dailyBars(const std::map<Day, std::int64_t>& perDay, Day from, Day to) {
    std::vector<Bar> bars;
    for (Day day = from; day <= to; day += std::chrono::days(1)) {
        const auto it = perDay.find(day);
        bars.push_back({.label = isoDay(day), .value = it != perDay.end() ? it->second : 0});
    }
    return bars;
}

// The position in the vector is the hour: entry 7 is labelled 07:00.
std::vector<Bar> hourBars(const std::vector<std::int64_t>& counts) {
    std::vector<Bar> bars;
    for (std::size_t h = 0; h < counts.size(); ++h) {
        const std::string label = (h < 10 ? "0" : "") + std::to_string(h) + ":00";
        bars.push_back({.label = label, .value = counts[h]});
    }
    return bars;
}

// Builds the index page from PageData alone. The order of the sections here is their order in the
// document, which the style sheet arranges in two columns on a wide screen.
std::string page(const PageData& d) {
    const std::string title = d.title.empty() ? "File downloads" : d.title;
    std::string html = head(title + " – downloads");
    html += "<header><h1>" + escapeHtml(title) + "</h1><p>Downloads as of " + madeAt(d) + "</p></header>\n<main>\n";
    // Left out altogether without a history, as rows of zeros would look like a board without
    // activity.
    if (d.hasHistory) {
        html += "<section id=\"totals\"><h2>The last 30 days</h2>\n" + totalsTable(d) + "</section>\n";
        html += "<section id=\"hourly\"><h2>Calls per hour of the day, last 90 days</h2>\n" +
                barChart(hourBars(d.chartTotals.hourCalls), "Calls per hour of the day, the last 90 days", "call",
                         "calls", "Hour") +
                "</section>\n";
        html += "<section id=\"daily\" class=\"wide\"><h2>Downloads per day, last 90 days</h2>\n" +
                barChart(dailyBars(d.perDay, d.chartWindow.from, d.chartWindow.to),
                         "Downloads per day, the last 90 days", "download", "downloads", "Day") +
                "</section>\n";
    }
    html += "<div class=\"column\"><section id=\"all-time\"><h2>Most downloaded, all time</h2>\n";
    // The sparkline column appears only with a history, because gather fills the counts from it.
    html += d.allTime.empty() ? std::string("<p class=\"none\">No downloads yet.</p>\n")
                              : rankingTable(d, d.allTime, d.hasHistory);
    html += "</section></div>\n<div class=\"side\">\n";
    // Pointers, so that the lists are not copied. Their addresses also tell the loop which section
    // id to write.
    const std::pair<const char*, const std::vector<Ranked>*> windows[] = {{"Last 7 days", &d.last7},
                                                                          {"Last 30 days", &d.last30}};
    for (const auto& [heading, rows] : windows) {
        html += std::string("<section id=\"") + (rows == &d.last7 ? "last-7" : "last-30") + "\"><h2>" + heading +
                "</h2>\n";
        // Tells a board that has recorded nothing yet from one that has a history but had no
        // downloads in these days.
        if (!d.hasHistory) html += "<p class=\"none\">No download history yet.</p>\n";
        else if (rows->empty()) html += "<p class=\"none\">No downloads in these days.</p>\n";
        else html += rankingTable(d, *rows, false);
        html += "</section>\n";
    }
    if (d.withCallers) {
        const std::pair<const char*, const std::vector<RankedCaller>*> callers[] = {
            {"Callers, all time", &d.callersAllTime}, {"Callers, last 30 days", &d.callers30}};
        for (const auto& [heading, rows] : callers) {
            // The id is chosen by comparing addresses, so `rows` must point at the member of `d`
            // and not at a copy.
            html += std::string("<section id=\"") + (rows == &d.callers30 ? "callers-30" : "callers-all-time") +
                    "\"><h2>" + heading + "</h2>\n";
            html += rows->empty() ? std::string("<p class=\"none\">No callers in these days.</p>\n")
                                  : callersTable(*rows);
            html += "</section>\n";
        }
    }
    html += "</div>\n</main>\n<footer>Made by korva from the board's download counts.</footer>\n</body>\n</html>\n";
    return html;
}

// A file's own page: its downloads per day for 90 days and per month since its first.
std::string filePage(const PageData& d, const std::string& name) {
    const std::string title = d.title.empty() ? "File downloads" : d.title;
    const std::string shown = shownName(d, name);
    std::string html = head(shown + " – " + title);
    // The link goes one directory up, as file pages lie in the folder below the index page.
    html += "<header><h1>" + escapeHtml(shown) + "</h1><p><a href=\"../index.html\">" + escapeHtml(title) +
            "</a> · downloads as of " + madeAt(d) + "</p></header>\n<main>\n";
    const auto days = d.fileDays.find(name);
    // An empty list that outlives the expression, so `list` can refer to either one without
    // copying the days.
    static const std::vector<DayDownloads> kNone;
    const std::vector<DayDownloads>& list = days != d.fileDays.end() ? days->second : kNone;
    // Adds up entries that share a day and puts the days in order; the totals, the first and last
    // day and both charts rely on this.
    std::map<Day, std::int64_t> perDay;
    for (const DayDownloads& day : list) perDay[day.day] += day.downloads;
    std::int64_t recorded = 0;
    for (const auto& [day, n] : perDay) recorded += n;
    html += "<section id=\"file-totals\"><h2>Downloads</h2><table><tbody>";
    // A file may be known to the history alone, and then this row is missing rather than zero.
    if (const auto m = d.masterCounts.find(name); m != d.masterCounts.end())
        html += "<tr><th scope=\"row\">All time (the master file)</th>" + num(m->second) + "</tr>";
    html += "<tr><th scope=\"row\">Recorded in the history</th>" + num(recorded) + "</tr>";
    // The map is sorted, so its ends are the first and last day; on an empty map neither could be
    // dereferenced.
    if (!perDay.empty()) {
        html += "<tr><th scope=\"row\">First and last day</th><td class=\"num\">" + isoDay(perDay.begin()->first) +
                " – " + isoDay(perDay.rbegin()->first) + "</td></tr>";
    }
    // Shown only where a whole name has replaced the key, to let the reader find the file under
    // its short name.
    if (shown != name)
        html += "<tr><th scope=\"row\">Name in the master file</th><td>" + escapeHtml(name) + "</td></tr>";
    html += "</tbody></table></section>\n";
    if (d.hasHistory) {
        html += "<section id=\"file-daily\" class=\"wide\"><h2>Per day, last 90 days</h2>\n" +
                barChart(dailyBars(perDay, d.chartWindow.from, d.chartWindow.to),
                         shown + ": downloads per day, the last 90 days", "download", "downloads", "Day") +
                "</section>\n";
        std::vector<Bar> months;
        // Without a recorded day there is no first month to start from, and the empty list leads
        // to the notice below.
        if (!perDay.empty()) {
            std::map<Day, std::int64_t> perMonth;
            for (const auto& [day, n] : perDay) perMonth[periodStart(day, Period::Months)] += n;
            // Runs from the first recorded month through the current one, so months without
            // downloads, also the latest ones, show as zero. Downloads in January and March give a
            // bar of 0 for February.
            for (Day m = perMonth.begin()->first; m <= d.today; m = nextPeriod(m, Period::Months)) {
                const auto it = perMonth.find(m);
                months.push_back(
                    {.label = periodLabel(m, Period::Months), .value = it != perMonth.end() ? it->second : 0});
            }
        }
        html += "<section id=\"file-monthly\" class=\"wide\"><h2>Per month</h2>\n";
        html += months.empty() ? std::string("<p class=\"none\">No recorded download.</p>\n")
                               : barChart(months, shown + ": downloads per month", "download", "downloads", "Month");
        html += "</section>\n";
    }
    html += "</main>\n<footer>Made by korva from the board's download counts.</footer>\n</body>\n</html>\n";
    return html;
}

struct WebOptions {
    // The current directory when --output is not given.
    std::string output = ".";
    std::string databasePath;
    bool withCallers = false;
};

}  // namespace

// Goes through the text once, so the ampersands it inserts are not escaped again: "a<b" becomes
// "a&lt;b". Both kinds of quotes are covered because the result is also put inside attributes.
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
                // Control characters, tabs and line breaks included, become the replacement
                // character U+FFFD. The cast matters where char is signed: bytes from 0x80 up
                // would be negative, count as below 0x20, and break every UTF-8 character apart.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += "\xEF\xBF\xBD";
                else out += c;
        }
    }
    return out;
}

// Writes in an order that keeps the site usable throughout: check, build in memory, file pages,
// index page, then removal. Failures are thrown to the caller.
void writeWebPage(const Board& board, const std::string& databasePath, const std::string& dir, const Clock& clock,
                  bool withCallers) {
    // Comes before anything is read or written, so a refused path leaves the directory untouched.
    refuseBoardFileAsOutput(board, databasePath, pagePath(dir), "the page");
    const PageData data = gather(board, databasePath, clock, withCallers);
    // Both steps finish before the disk is touched; if reading the history fails, the earlier
    // pages stay as they were.
    const std::string html = page(data);
    const std::string files = inDir(dir, kFilesFolder);
    // The folder lies inside `dir`, so this one call covers the page's own directory as well.
    if (const int error = makeDirectories(files); error != 0)
        throw failureFor(fileError(Module::TextFile, Op::Create, files, error), FileRole::Output);
    // The files' pages first, so that the page never links to one not yet written; they are
    // written again each night, and not waited for on the disk.
    std::set<std::string> written;
    for (const auto& [name, path] : data.pages) {
        replaceFile(inDir(dir, path), filePage(data, name), Durability::Unsynced);
        // Keeps only the part behind "files/", to compare with the bare names found in the folder
        // below.
        written.insert(path.substr(path.find('/') + 1));
    }
    // Until this moment the old index page is in place, and the pages it links to have not been
    // removed.
    replaceFile(pagePath(dir), html);
    // The pages of names no longer listed.
    for (const std::string& name : regularFilesIn(files))
        if (name.ends_with(".html") && !written.contains(name)) removeName(inDir(files, name));
}

void addWebCommand(CLI::App& app, Context& context) {
    auto o = std::make_shared<WebOptions>();
    CLI::App* cmd = app.add_subcommand("web", "Write the web page DIR/index.html");
    cmd->add_option("--output", o->output, "The page's directory (created when missing)")
        ->type_name("DIR")
        ->capture_default_str();
    cmd->add_flag("--with-callers", o->withCallers, "Rank the callers on the page (their names become public)");
    addDatabaseOption(cmd, o->databasePath);
    cmd->footer("\nExample:\n  korva web --output /srv/www/bbs");
    // Parsing only sets the action. The options are kept alive by the copied shared pointer, while
    // `context` must outlive the parser.
    cmd->callback([o, &context] {
        context.action = [o, &context] {
            const Board board = readBoard();
            // writeWebPage takes a finished database path, so the option is resolved here; the
            // nightly run passes the path of its open database instead.
            writeWebPage(board, historyPath(board, o->databasePath), o->output, context.clock, o->withCallers);
        };
    });
}

void addNightlyWebOption(CLI::App& app, Context& context) {
    // The nightly command must have been added before this is called, as CLI11 throws when it
    // finds no subcommand of that name.
    CLI::App* nightly = app.get_subcommand("nightly");
    // Shared rather than copied, because --with-callers may stand behind --web on the command
    // line. The value is read only when the page is written.
    auto withCallers = std::make_shared<bool>(false);
    CLI::Option* web = nightly->add_option("--web", "Write the statistics page DIR/index.html after the night");
    // Without a page the flag would do nothing: refused as a usage error rather than ignored.
    nightly->add_flag("--with-callers", *withCallers, "With --web: rank the callers on the page")->needs(web);
    // Runs while the command line is parsed and only queues the job; nothing is written yet.
    web->type_name("DIR")->each([&context, withCallers](const std::string& dir) {
        // The page comes after the night is counted: a page that cannot be written is
        // reported and leaves the night as it is.  Were it to end the run, the next night
        // would stop at the same page while completing this one, and count nothing.
        context.afterNight.push_back([dir, &context, withCallers](const Board& board, history::Database& db) {
            // Each of the three exception types carries its text differently and so has its own
            // handler. Any other exception still leaves the job.
            try {
                writeWebPage(board, db.path(), dir, context.clock, *withCallers);
                // Reached only when every page was written and the old ones were removed.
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
