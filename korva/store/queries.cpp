/*
 * Answers the statistics' questions from a read-only SQLite history. Queries run as lambdas passed
 * to ask(), which repeats them on a freshly opened database when the file changed underneath, so a
 * lambda must build its result from nothing and read db_ anew on each run. Rows are keyed by file
 * id; several queries then fold ids into names through files(), which is cached, as is the schema
 * check in hasActivity(). Both of these may call ask() themselves, so they are called before or
 * after another question, never inside one. Days are compared in SQL as ISO text, whose string
 * order is date order.
 */
#include "korva/store/queries.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "korva/store/error.hpp"
#include "korva/store/history.hpp"
#include "korva/store/names.hpp"
#include "platform/durable.hpp"

namespace korva::cli {

namespace {

std::string dayText(Day d) { return isoDay(d); }

}  // namespace

HistoryReader::HistoryReader(const std::string& path)
    : path_(path),
      database_(std::make_unique<history::Database>(path, history::Database::Mode::ReadOnly)),
      db_(database_->handle()) {}

std::unique_ptr<HistoryReader> HistoryReader::openIfPresent(const std::string& path) {
    // Only ENOENT counts as absent. Any other failure of pathInfo goes on to the constructor, so
    // it is not mistaken for a missing history. errno is read directly after the call, before
    // anything can overwrite it.
    if (!pathInfo(path) && errno == ENOENT) return nullptr;
    return std::make_unique<HistoryReader>(path);
}

HistoryReader::~HistoryReader() = default;

// A history read from the file alone may be changed under the reader by a night that begins
// meanwhile (its checkpoint writes into the file): the answer, or the error it raised, is then
// dropped and the question asked of the history opened anew, which shares that night's -wal
// (or reads the file as the night left it).  A night that began and ended within one tick of the
// file system's clock goes unseen; one that keeps beginning while the reader reads, 75.
template <class Question>
auto HistoryReader::ask(Question&& question) -> decltype(question()) {
    // The first try counts as an opening: a question is asked at most five times, with at most
    // four reopenings here, and a fifth disturbed try throws Busy.
    constexpr int kOpenings = 5;
    for (int opening = 1;; ++opening) {
        try {
            auto answer = question();
            if (!database_->changedSinceOpened()) return answer;
        } catch (const store::StoreError&) {
            // An error over an unchanged file is a real one and goes to the caller; over a changed
            // file it may come from a torn read, so the question is tried again.
            if (!database_->changedSinceOpened()) throw;
        }
        if (opening == kOpenings) {
            throw store::StoreError{store::StoreError::Kind::Busy,
                                    path_ +
                                        ": changed by other runs each time it was read; nothing was changed "
                                        "(run it again)"};
        }
        // db_ is borrowed from database_, so it is cleared before the old connection closes and
        // fetched again once the new one is open.
        db_ = nullptr;
        database_.reset();
        database_ = std::make_unique<history::Database>(path_, history::Database::Mode::ReadOnly);
        db_ = database_->handle();
    }
}

const std::map<std::string, std::vector<std::int64_t>>& HistoryReader::files() {
    if (!files_) {
        // Kept for the reader's life: a file's id never changes, and a night adds files only.
        files_ = ask([&] {
            std::map<std::string, std::vector<std::int64_t>> byName;
            // Ids are appended in ascending order. A.ZIP stored bare and A.ZIP stored with blanks
            // after it both become the key A.ZIP, whose list then holds both ids.
            history::Statement s(db_, "SELECT id, name FROM files ORDER BY id");
            while (s.step()) byName[displayName(s.blob(1))].push_back(s.integer(0));
            return byName;
        });
    }
    return *files_;
}

// Each file's days are one range of the daily table's key (file, day): a window is one short
// range per file, read in key order, rather than one lookup per row through the index by day.
// Both windows of a pair are added up in the same pass over the wider one.
CountsByName HistoryReader::downloadsBetween(Day from, Day to) { return downloadsInTwoWindows(from, from, to).first; }

std::pair<CountsByName, CountsByName> HistoryReader::downloadsInTwoWindows(Day from1, Day from2, Day to) {
    // CROSS JOIN keeps the files as the outer loop: each file's days are one range of the key,
    // and the rows come grouped by file without a sort.
    const auto byId = ask([&] {
        // The range starts at from1 and the CASE picks the second window out of it, so from2 must
        // not be earlier than from1. With 1 March, 25 March and 31 March, a download on 10 March
        // counts in the first sum only.
        history::Statement s(db_,
                             "SELECT f.id, SUM(d.downloads), SUM(CASE WHEN d.day >= ?2 THEN d.downloads ELSE 0 END)"
                             " FROM files f CROSS JOIN daily d ON d.file_id = f.id AND d.day >= ?1 AND d.day <= ?3"
                             " GROUP BY f.id");
        s.bind(1, dayText(from1)).bind(2, dayText(from2)).bind(3, dayText(to));
        std::map<std::int64_t, std::pair<std::int64_t, std::int64_t>> rows;
        while (s.step()) rows[s.integer(0)] = {s.integer(1), s.integer(2)};
        return rows;
    });
    std::pair<CountsByName, CountsByName> out;
    // The counts of ids that share a name are added up. A name without downloads in a window gets
    // no entry in that window's map.
    for (const auto& [name, ids] : files()) {
        for (const std::int64_t id : ids) {
            const auto it = byId.find(id);
            if (it == byId.end()) continue;
            if (it->second.first > 0) out.first[name] += it->second.first;
            if (it->second.second > 0) out.second[name] += it->second.second;
        }
    }
    return out;
}

std::vector<std::int64_t> HistoryReader::idsOf(const std::string& name) {
    // The direct lookup serves only names that fit the 12 stored bytes and that code page 437 can
    // hold; the others go straight to the search by display name.
    if (const std::optional<std::string> stored = storedName(name); stored && stored->size() <= 12) {
        std::vector<std::int64_t> ids = ask([&] {
            history::Statement s(db_, "SELECT id FROM files WHERE name = ?1 OR name = ?2 ORDER BY id");
            s.bindBlob(1, *stored).bindBlob(2, *stored + std::string(12 - stored->size(), ' '));
            std::vector<std::int64_t> found;
            while (s.step()) found.push_back(s.integer(0));
            return found;
        });
        if (!ids.empty()) return ids;
    }
    // Catches names whose stored bytes differ from their code page 437 form. A stored UTF-8 é.zip
    // begins with C3 A9, while storedName gives 82 for the é, so only the comparison by display
    // name finds it.
    const auto it = files().find(name);
    return it == files().end() ? std::vector<std::int64_t>{} : it->second;
}

std::vector<DayDownloads> HistoryReader::daysOf(const std::vector<std::int64_t>& ids, std::optional<Day> from) {
    std::vector<DayDownloads> out = ask([&] {
        std::vector<DayDownloads> days;
        history::Statement s(db_, "SELECT day, downloads FROM daily WHERE file_id = ?1 AND day >= ?2 ORDER BY day");
        for (const std::int64_t id : ids) {
            // An empty string sorts before every ISO day, so without `from` the condition lets all
            // days through.
            s.bind(1, id).bind(2, from ? dayText(*from) : std::string());
            while (s.step()) {
                if (s.integer(1) == 0) continue;
                if (const auto d = parseIsoDay(s.text(0))) days.push_back({.day = *d, .downloads = s.integer(1)});
            }
            // SQLite refuses new bindings on a statement that was stepped and not reset, so this
            // must come before the next id is bound.
            s.reset();
        }
        return days;
    });
    // One file's rows come in day order; the rows of names that differ only in padding are merged.
    if (ids.size() > 1) {
        // Rows arrive file by file, so equal days lie apart until sorted, and the merge compares
        // only with its last entry. Downloads of 2 and 1 on the same day under two ids become one
        // entry of 3.
        std::stable_sort(out.begin(), out.end(),
                         [](const DayDownloads& a, const DayDownloads& b) { return a.day < b.day; });
        std::vector<DayDownloads> merged;
        for (const DayDownloads& d : out) {
            if (!merged.empty() && merged.back().day == d.day) merged.back().downloads += d.downloads;
            else merged.push_back(d);
        }
        out = std::move(merged);
    }
    return out;
}

std::map<Day, std::int64_t> HistoryReader::downloadsPerDay(Day from, Day to) {
    // One range of the key (file, day) per file, as for the windows.
    return ask([&] {
        history::Statement s(db_,
                             "SELECT d.day, SUM(d.downloads) FROM files f CROSS JOIN daily d ON d.file_id = f.id"
                             " AND d.day >= ?1 AND d.day <= ?2 GROUP BY d.day");
        s.bind(1, dayText(from)).bind(2, dayText(to));
        std::map<Day, std::int64_t> out;
        while (s.step())
            if (const auto d = parseIsoDay(s.text(0)); d && s.integer(1) > 0) out[*d] = s.integer(1);
        return out;
    });
}

std::optional<Day> HistoryReader::firstRecordedDay() {
    // The first day of each file's range: the smallest of them.
    return ask([&]() -> std::optional<Day> {
        history::Statement s(db_,
                             "SELECT MIN((SELECT MIN(day) FROM daily d WHERE d.file_id = f.id AND d.downloads > 0))"
                             " FROM files f");
        // The outer MIN passes over the NULL of files without downloads, and it returns a row even
        // when there are no files, so NULL is what tells that no day was found.
        if (!s.step() || s.isNull(0)) return std::nullopt;
        return parseIsoDay(s.text(0));
    });
}

bool HistoryReader::hasActivity() {
    // The queries on callers, sources and hours check this first, since naming a table that does
    // not exist is an SQL error.
    if (!hasActivity_) hasActivity_ = ask([&] { return database_->schemaVersion() >= 3; });
    return *hasActivity_;
}

std::vector<HistoryReader::CallerTotals> HistoryReader::callerTotals(std::optional<Day> from, std::optional<Day> to) {
    if (!hasActivity()) return {};
    return ask([&] {
        std::vector<CallerTotals> out;
        // The window's days are one range of the key (day, source, caller).
        std::map<std::int64_t, std::string> names;
        history::Statement callers(db_, "SELECT id, name FROM callers");
        while (callers.step()) names.emplace(callers.integer(0), callers.blob(1));
        history::Statement s(
            db_,
            "SELECT caller_id, SUM(downloads), SUM(uploads), SUM(bytes_down), SUM(bytes_up), SUM(calls),"
            " MAX(day) FROM caller_daily WHERE day >= ?1 AND day <= ?2 GROUP BY caller_id");
        // The open bounds are plain strings that sort before and after every ISO day with a
        // four-digit year, so one statement serves windows with and without limits.
        s.bind(1, from ? dayText(*from) : std::string()).bind(2, to ? dayText(*to) : std::string("9999-99-99"));
        while (s.step()) {
            const auto name = names.find(s.integer(0));
            // A caller id without a row in callers keeps its totals under an empty name rather
            // than being dropped.
            out.push_back({.caller = name != names.end() ? name->second : std::string(),
                           .downloads = s.integer(1),
                           .uploads = s.integer(2),
                           .bytesDown = s.integer(3),
                           .bytesUp = s.integer(4),
                           .calls = s.integer(5),
                           .lastSeen = s.text(6)});
        }
        return out;
    });
}

HistoryReader::WindowTotals HistoryReader::windowTotals(Day from, Day to) {
    const bool activity = hasActivity();
    return ask([&] {
        WindowTotals out;
        const std::string a = dayText(from), b = dayText(to);
        // All downloads and uploads are the files' (which a history older than the callers' tables
        // holds too); one file's days are one range of the key.
        history::Statement files(db_,
                                 "SELECT SUM(d.downloads), SUM(d.uploads) FROM files f CROSS JOIN daily d"
                                 " ON d.file_id = f.id AND d.day >= ?1 AND d.day <= ?2");
        files.bind(1, a).bind(2, b);
        if (files.step()) {
            out.all.downloads = files.integer(0);
            out.all.uploads = files.integer(1);
        }
        // An older history stops here with downloads and uploads only; the other totals stay zero
        // and busiestDay empty.
        if (!activity) return out;
        history::Statement sources(db_,
                                   "SELECT source, SUM(aborted), SUM(bytes), SUM(calls) FROM source_daily"
                                   " WHERE day >= ?1 AND day <= ?2 GROUP BY source");
        sources.bind(1, a).bind(2, b);
        while (sources.step()) {
            SourceTotals& t = out.bySource[sources.text(0)];
            t.aborted = sources.integer(1);
            t.bytes = sources.integer(2);
            t.calls = sources.integer(3);
        }
        // A separate query, because joining caller_daily, with its row per caller, to source_daily
        // would repeat the latter's sums. Both loops fill bySource by key, so a source found by
        // only one of them still gets an entry.
        history::Statement callers(
            db_,
            "SELECT source, SUM(downloads), SUM(uploads), COUNT(DISTINCT caller_id) FROM caller_daily"
            " WHERE day >= ?1 AND day <= ?2 GROUP BY source");
        callers.bind(1, a).bind(2, b);
        while (callers.step()) {
            SourceTotals& t = out.bySource[callers.text(0)];
            t.downloads = callers.integer(1);
            t.uploads = callers.integer(2);
            t.callers = callers.integer(3);
        }
        // Downloads and uploads are not added, as the files' table has already given them. Nor are
        // callers, because one who used both sources would count twice: 3 and 2 callers with one
        // in common make 4.
        for (const auto& [source, t] : out.bySource) {
            out.all.aborted += t.aborted;
            out.all.bytes += t.bytes;
            out.all.calls += t.calls;
        }
        history::Statement distinct(db_,
                                    "SELECT COUNT(DISTINCT caller_id) FROM caller_daily WHERE day >= ?1 AND day <= ?2");
        distinct.bind(1, a).bind(2, b);
        if (distinct.step()) out.all.callers = distinct.integer(0);
        // Ordering by day after the count settles a tie for the earlier day: with 40 transfers on
        // both 3 May and 5 May, 3 May is taken. HAVING drops days without transfers, so a quiet
        // window returns no row.
        history::Statement busiest(db_,
                                   "SELECT day, SUM(transfers) AS n FROM source_daily WHERE day >= ?1 AND day <= ?2"
                                   " GROUP BY day HAVING n > 0 ORDER BY n DESC, day LIMIT 1");
        busiest.bind(1, a).bind(2, b);
        if (busiest.step()) {
            out.busiestDay = parseIsoDay(busiest.text(0));
            out.busiestDayTransfers = busiest.integer(1);
        }
        history::Statement hours(db_,
                                 "SELECT hour, SUM(calls), SUM(transfers) FROM hourly WHERE day >= ?1 AND day <= ?2"
                                 " GROUP BY hour");
        hours.bind(1, a).bind(2, b);
        while (hours.step()) {
            const std::int64_t h = hours.integer(0);
            // The hour indexes vectors of 24 elements, so a value outside 0 to 23 must not reach
            // them.
            if (h < 0 || h > 23) continue;
            out.hourCalls[static_cast<std::size_t>(h)] = hours.integer(1);
            out.hourTransfers[static_cast<std::size_t>(h)] = hours.integer(2);
        }
        return out;
    });
}

std::map<std::string, std::string> HistoryReader::longNames() {
    std::map<std::string, std::string> out;
    if (!hasActivity()) return out;
    const auto byId = ask([&] {
        std::map<std::int64_t, std::vector<std::string>> rows;
        history::Statement s(db_, "SELECT file_id, name FROM long_names ORDER BY file_id, name");
        while (s.step()) rows[s.integer(0)].push_back(s.blob(1));
        return rows;
    });
    for (const auto& [name, ids] : files()) {
        std::vector<std::string> names;
        for (const std::int64_t id : ids)
            if (const auto it = byId.find(id); it != byId.end())
                names.insert(names.end(), it->second.begin(), it->second.end());
        // unique removes only neighbours, hence the sort. Two ids that both carry Report.txt leave
        // one name and so an entry; Report.txt and Notes.txt leave two and no entry.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        if (names.size() == 1) out.emplace(name, displayText(names.front()));
    }
    return out;
}

std::optional<std::string> HistoryReader::keyOfLongName(const std::string& name) {
    if (!hasActivity()) return std::nullopt;
    return ask([&]() -> std::optional<std::string> {
        history::Statement s(db_, "SELECT f.name FROM long_names l JOIN files f ON f.id = l.file_id WHERE l.name = ?1");
        s.bindBlob(1, name);
        std::optional<std::string> found;
        while (s.step()) {
            // Keys are compared without their padding, so two ids whose names differ only in
            // padding agree and are not taken as ambiguous.
            const std::string key = displayName(s.blob(0));
            if (found && *found != key) return std::nullopt;  // the same whole name under two keys
            found = key;
        }
        return found;
    });
}

std::int64_t HistoryReader::interruptedRuns() {
    return ask([&]() -> std::int64_t {
        history::Statement s(db_, "SELECT count(*) FROM runs WHERE state = 'prepared'");
        return s.step() ? s.integer(0) : 0;
    });
}

std::map<std::string, HistoryReader::Summary> HistoryReader::summaries(Day recentFrom) {
    std::map<std::int64_t, Summary> byId = ask([&] {
        // The subqueries keep one row per file, even for a file without any days; their NULL
        // results leave the defaults of Summary in place.
        history::Statement s(
            db_,
            "SELECT f.id,"
            " (SELECT day FROM daily d WHERE d.file_id = f.id AND d.downloads > 0 ORDER BY day LIMIT 1),"
            " (SELECT day FROM daily d WHERE d.file_id = f.id AND d.downloads > 0 ORDER BY day DESC LIMIT 1),"
            " (SELECT SUM(downloads) FROM daily d WHERE d.file_id = f.id AND d.day >= ?1) FROM files f");
        s.bind(1, dayText(recentFrom));
        std::map<std::int64_t, Summary> rows;
        while (s.step()) {
            Summary& sum = rows[s.integer(0)];
            if (!s.isNull(1)) sum.firstDownload = parseIsoDay(s.text(1));
            if (!s.isNull(2)) sum.lastDownload = parseIsoDay(s.text(2));
            if (!s.isNull(3)) sum.recent = s.integer(3);
        }
        return rows;
    });
    std::map<std::string, Summary> out;
    for (const auto& [name, ids] : files()) {
        // Created before the ids are looked at, so every name in files() appears in the result,
        // even one without a download.
        Summary& merged = out[name];
        for (const std::int64_t id : ids) {
            const Summary& one = byId[id];
            // Ids under one name merge to the earliest first day, the latest last day and the sum
            // of the recent counts: first days of 3 May and 1 May give 1 May, and recent counts of
            // 4 and 2 give 6.
            if (one.firstDownload && (!merged.firstDownload || *one.firstDownload < *merged.firstDownload))
                merged.firstDownload = one.firstDownload;
            if (one.lastDownload && (!merged.lastDownload || *one.lastDownload > *merged.lastDownload))
                merged.lastDownload = one.lastDownload;
            merged.recent += one.recent;
        }
    }
    return out;
}

std::vector<Ranked> rank(const CountsByName& counts, std::size_t limit) {
    std::vector<Ranked> out;
    out.reserve(counts.size());
    for (const auto& [name, n] : counts) out.push_back({.name = name, .count = n});
    // The map is in name order already: a stable sort by count keeps it for ties.
    std::stable_sort(out.begin(), out.end(), [](const Ranked& a, const Ranked& b) { return a.count > b.count; });
    // Cut only after sorting, so the limit keeps the highest counts: A 2, B 5 and C 2 with a limit
    // of 2 give B, then A.
    if (out.size() > limit) out.resize(limit);
    return out;
}

}  // namespace korva::cli
