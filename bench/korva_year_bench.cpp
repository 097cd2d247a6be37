// A year of a busy board's history (2,800 files x 365 days, 500 callers): `korva web
// --with-callers` writing its page and the files' pages (target: under a second), and one night of
// `korva nightly` on that history against the history work the callers, sources, hours, bytes and
// whole names add to it (target: at most 20% of the night).  The added work is timed in-process:
// the tally of the night's calls and transfers, the bytes read from the log lines, and the writes
// of the new rows in one committed transaction on a copy of the history.  Medians count.
//
// With --baseline PATH (a korva built before these tables), that korva's night on the same
// board with the history of its schema is timed too, and the difference of the two nights is the
// added work measured whole.
//
//   korva_year_bench [--files N] [--days D] [--callers C] [--calls K] [--ftp T] [--runs R]
//                    [--baseline PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/callers_log.hpp"
#include "stats_board.hpp"
#include "common/master.hpp"
#include "korva/night/activity_tally.hpp"
#include "korva/store/history.hpp"

// POSIX leaves this declaration to the program. timeRun passes it to posix_spawnp, so the timed
// programs run in this process's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Both targets are only printed beside the results; a missed one does not change the exit status.
constexpr double kPageTarget = 1.0;    // seconds
constexpr double kAddedTarget = 0.20;  // of the night's time

// The exit skips main's clean-up, so the scratch directory, with its stderr.txt and logs, stays
// behind after a failure.
[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "korva_year_bench: %s\n", what.c_str());
    std::exit(1);
}

// These names have to agree with the F%04d.ZIP pattern writeBoard spells in SQL. Callers also rely
// on the first five characters being the stem, as in F0012.
std::string fileName(int i) { return bench::statsFileName(i); }

// Same pattern as the SQL in writeBoard, so index 7 is "CALLER 007" in the history and in the
// night's log alike.
std::string callerName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "CALLER %03d", i);
    return name;
}

// Fills the history inside SQLite from recursive counters, all in one transaction, in the current
// directory. The files and callers rows must go in before the tables that select from them. With
// the default sizes daily and file_bytes get 2,800 x 365 = 1,022,000 rows each.
void writeBoard(int files, int days, int callers) {
    bench::writeStatsBoard(files);

    korva::history::Database db("korva.db", korva::history::Database::Mode::CreateIfMissing);
    korva::history::Database::Transaction t(db);
    const std::string n = std::to_string(files), d = std::to_string(days), c = std::to_string(callers);
    // Counts k from 0 to days - 1. The text stops after the closing bracket, so a statement can
    // follow it directly or add a second table after a comma, as the hourly one does.
    const std::string daysCte = "WITH RECURSIVE k(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM k WHERE k + 1 < " + d +
                                ") ";
    // Turns k into a date that ends the history today: with 365 days, k = 0 is 364 days ago and k
    // = 364 is today. The brackets around the subtraction are needed because || binds tighter than
    // minus in SQL.
    auto day = [&d](const char* k) {
        return std::string("date('now', 'localtime', '-' || (") + d + " - 1 - " + k + ") || ' days')";
    };
    // Ids start at 1 and names at F0000, so an id is one more than the file's index. The three
    // spaces pad the nine characters to 12. The cast matters: SQLite never finds a BLOB equal to a
    // TEXT of the same letters.
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + n +
            ") INSERT INTO files (id, name) SELECT i + 1, CAST(printf('F%04d.ZIP   ', i) AS BLOB) FROM n");
    // Downloads run from 1 to 5 and repeat exactly on each build: file id 1 on k = 0 gets 1 + 7 %
    // 5 = 3. SQLite keeps the written order of a CROSS JOIN, so the days run inside each file.
    db.exec(daysCte + "INSERT INTO daily (file_id, day, downloads, uploads) SELECT f.id, " + day("k.k") +
            ", 1 + (f.id * 7 + k.k * 13) % 5, 0 FROM files f CROSS JOIN k");
    // The same formula as the downloads, at 100,000 bytes each, so the two tables agree: 3
    // downloads make 300,000 bytes.
    db.exec(daysCte + "INSERT INTO file_bytes (file_id, day, bytes) SELECT f.id, " + day("k.k") +
            ", 100000 * (1 + (f.id * 7 + k.k * 13) % 5) FROM files f CROSS JOIN k");
    // One file in ten has a whole name already; id 10 becomes F0009_with_a_long_name.zip, the id
    // less one being the file's index.
    db.exec(
        "INSERT INTO long_names (file_id, name) SELECT id, CAST(printf('F%04d_with_a_long_name.zip', id - 1) AS BLOB)"
        " FROM files WHERE id % 10 = 0");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + c +
            ") INSERT INTO callers (id, name) SELECT i + 1, CAST(printf('CALLER %03d', i) AS BLOB) FROM n");
    // One row per caller and day. Each third caller is an ftp one and has no calls, the others
    // have one a day. Caller id 3 on k = 0 gets 4 downloads, 1 upload, 1,000,000 bytes down and
    // 250,000 up.
    db.exec(daysCte +
            "INSERT INTO caller_daily (caller_id, day, source, downloads, uploads, bytes_down, bytes_up, calls)"
            " SELECT c.id, " +
            day("k.k") +
            ", CASE WHEN c.id % 3 = 0 THEN 'ftp' ELSE 'bbs' END, 1 + (c.id + k.k) % 4, (c.id + k.k) % 2,"
            " 250000 * (1 + (c.id + k.k) % 4), 250000 * ((c.id + k.k) % 2), CASE WHEN c.id % 3 = 0 THEN 0 ELSE 1 END"
            " FROM callers c CROSS JOIN k");
    db.exec(daysCte + "INSERT INTO source_daily (day, source, transfers, aborted, bytes, calls) SELECT " + day("k.k") +
            ", s.s, 800, 60, 400000000, CASE WHEN s.s = 'bbs' THEN 330 ELSE 0 END FROM k CROSS JOIN"
            " (SELECT 'bbs' AS s UNION ALL SELECT 'ftp') s");
    // The leading comma makes h a second table of the same WITH clause; 24 hours on each day give
    // 8,760 rows for a year.
    db.exec(daysCte +
            ", h(h) AS (SELECT 0 UNION ALL SELECT h + 1 FROM h WHERE h + 1 < 24)"
            " INSERT INTO hourly (day, hour, calls, transfers) SELECT " +
            day("k.k") + ", h.h, 10 + h.h % 7, 40 + h.h % 11 FROM k CROSS JOIN h");
    t.commit();
}

// Returns the wall-clock seconds of one whole process, its start-up included. argv needs a program
// and at least one argument, as the failure message prints both. A program given by path must be
// absolute, because main changes directory between runs.
double timeRun(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Kept in a file in the current directory so that a failure can be quoted; each run truncates
    // it.
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    // posix_spawnp takes pointers to non-const char. They point into argv's strings, which outlive
    // the call.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The copies just made are on the disk before: the program's own syncs wait for its writes only.
    sync();
    const auto start = Clock::now();
    pid_t pid = 0;
    // The error number is the return value; errno is not the place to look.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) die("cannot start " + argv[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) die("waitpid");
    // Read before the status is examined, so the checks stay out of the measured time.
    const auto stop = Clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream err("stderr.txt");
        die(argv[0] + " " + argv[1] + " failed: " + std::string(std::istreambuf_iterator<char>(err), {}));
    }
    return std::chrono::duration<double>(stop - start).count();
}

// Takes a copy, so the caller's order is kept. An even count gives the upper of the two middle
// values: index 2 of 4. The list must not be empty, which main ensures with at least one run.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One transfer or call of the night as the logs have it.
struct Event {
    // When set, only caller and hour are used; the other fields belong to transfers.
    bool call = false;
    // Caller and file are indexes from 0, one less than the ids in the history.
    int caller = 0, hour = 0, file = 0;
    bool ftp = false, upload = false, aborted = false;
    std::int64_t bytes = 0;
};

// Today's night: `calls` calls with 0-4 transfers each, `ftp` xferlog lines; the logs and the
// events they hold.
std::vector<Event> writeNight(int calls, int ftp, int files, int callers, std::tm today) {
    // The fixed seed gives the same callers, files and sizes on each run with the same options;
    // only the date differs.
    std::mt19937 rng(7);
    std::vector<Event> events;
    std::string log;
    char line[160];
    for (int k = 0; k < calls; ++k) {
        // Spreads the calls over the day in rising order: of 400 calls, k = 16 is still hour 0, k
        // = 17 is hour 1 and k = 399 is hour 23.
        Event call{.call = true, .caller = static_cast<int>(rng() % callers), .hour = k * 24 / calls};
        events.push_back(call);
        std::snprintf(line, sizeof line, "%s\r\n%02d-%02d-%02d  %02d:%02d   %-21s%-20s2400 baud\r\n",
                      std::string(65, '*').c_str(), today.tm_mon + 1, today.tm_mday, today.tm_year % 100, call.hour,
                      static_cast<int>(rng() % 60), (callerName(call.caller) + " ").c_str(), "Millbrook, ME");
        log += line;
        for (unsigned t = rng() % 5; t > 0; --t) {
            // Starts from the call to take over its caller and hour, and stays a board transfer
            // because ftp is false there.
            Event e = call;
            e.call = false;
            e.file = static_cast<int>(rng() % files);
            e.upload = rng() % 5 == 0;
            e.aborted = rng() % 10 == 0;
            // An aborted board transfer counts no bytes, as its log line names none; the others
            // have 1,000 to 900,999.
            e.bytes = e.aborted ? 0 : 1000 + rng() % 900000;
            events.push_back(e);
            if (e.aborted)
                std::snprintf(line, sizeof line, "      (%c) %s Aborted after 2 min\r\n", e.upload ? 'U' : 'D',
                              fileName(e.file).c_str());
            else
                std::snprintf(line, sizeof line, "      (%c) %s  %lld bytes\r\n", e.upload ? 'U' : 'D',
                              fileName(e.file).c_str(), static_cast<long long>(e.bytes));
            log += line;
        }
        log += "      Logged off normally\r\n";
    }
    // The temporary stream closes at the end of the statement, so the log is complete before a
    // program reads it. Binary mode keeps the line ends as written.
    std::ofstream("callers.log", std::ios::binary) << log;
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::string xfer;
    for (int k = 0; k < ftp; ++k) {
        // Braced initializers are evaluated left to right, so the random draws keep a fixed order.
        // Unlike a board transfer, an aborted one keeps its byte count here.
        Event e{.caller = static_cast<int>(rng() % callers),
                .hour = k * 24 / ftp,
                .file = static_cast<int>(rng() % files),
                .ftp = true,
                .upload = rng() % 5 == 0,
                .aborted = rng() % 10 == 0,
                .bytes = static_cast<std::int64_t>(rng() % 5000000)};
        events.push_back(e);
        // The letter i has two meanings: in the direction field it is an upload, in the last field
        // an incomplete transfer.
        std::snprintf(
            line, sizeof line,
            "Mon %s %2d %02d:%02d:00 %d 3 ftp.example.net %lld /pub/%s_with_a_long_name.zip b _ %c r caller%03d ftp 0 * %c\n",
            kMonths[today.tm_mon], today.tm_mday, e.hour, k % 60, today.tm_year + 1900, static_cast<long long>(e.bytes),
            fileName(e.file).substr(0, 5).c_str(), e.upload ? 'i' : 'o', e.caller, e.aborted ? 'i' : 'c');
        xfer += line;
    }
    std::ofstream("xferlog", std::ios::binary) << xfer;
    return events;
}

// The history work the callers, sources, hours, bytes and whole names add to a night.
double addedWork(const std::vector<Event>& events, const std::string& database, std::tm today) {
    // The log is in memory before the clock starts, so the scan below is timed without the file
    // read.
    std::ifstream in("callers.log", std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), {});
    sync();
    const auto start = Clock::now();
    // The bytes of each transfer line, as the night reads them.
    std::int64_t bytes = 0;
    for (std::size_t at = 0; at < log.size();) {
        const std::size_t end = log.find('\n', at);
        const std::string_view line(log.data() + at, (end == std::string::npos ? log.size() : end) - at);
        // Transfer lines have six spaces and then a bracket, as in "      (D)"; separators, call
        // headers and log-off lines have something else at index 6. The length test comes first so
        // that the index exists.
        if (line.size() > 9 && line[6] == '(') bytes += korva::transferBytes(line);
        at = end == std::string::npos ? log.size() : end + 1;
    }
    // Year, month and day as decimal digits, so 7 March ends in 0307; tm_mon counts from 0 and
    // tm_year from 1900.
    const std::uint32_t day = static_cast<std::uint32_t>((today.tm_year + 1900) * 10000 + (today.tm_mon + 1) * 100 +
                                                         today.tm_mday);
    korva::cli::ActivityTally tally;
    std::map<std::string, std::int64_t> fileBytes;
    std::vector<std::string> names;
    // main caps --callers at 1000, so each event's caller index falls inside this list.
    for (int c = 0; c < 1000; ++c) names.push_back(callerName(c));
    for (const Event& e : events) {
        if (e.call) {
            tally.call(tally.caller(names[static_cast<std::size_t>(e.caller)]), day, e.hour);
            continue;
        }
        tally.transfer(
            {.caller = tally.caller(names[static_cast<std::size_t>(e.caller)]),
             .day = day,
             .hour = e.hour,
             .source = e.ftp ? korva::cli::ActivityTally::Source::Ftp : korva::cli::ActivityTally::Source::Bbs,
             .upload = e.upload,
             .aborted = e.aborted,
             .bytes = e.bytes});
        // Aborted transfers reach the tally but add nothing to a file's bytes. The spaces pad the
        // name to the 12 characters stored in the files table, and the map sums repeats into one
        // entry per file.
        if (!e.aborted) fileBytes[fileName(e.file) + "   "] += e.bytes;
    }
    const korva::history::Activity activity = tally.rows();
    std::vector<korva::history::DayCount> counts;
    const std::string iso = korva::cli::isoOfDayNumber(day);
    for (const auto& [name, b] : fileBytes)
        counts.push_back({.name = name, .day = iso, .downloads = 0, .uploads = 0, .bytes = b});
    std::vector<korva::history::LongName> longNames;
    for (int f = 0; f < 500; ++f) {
        // File 12 gives F0012_with_a_long_name.zip under the key F0012_with_a, its first 12
        // characters.
        const std::string whole = fileName(f).substr(0, 5) + "_with_a_long_name.zip";
        longNames.push_back({.key = whole.substr(0, 12), .name = whole});
    }
    {
        // The inner block closes the transaction and the database before the last clock reading,
        // so opening and closing both count in the result.
        korva::history::Database db(database, korva::history::Database::Mode::Existing);
        const auto opened = Clock::now();
        // The rows ride on the night's own commit, which waits for the disk once whatever it
        // holds: here the writes are timed without that wait.
        korva::history::Database::Transaction t(db, korva::history::Database::Transaction::Sync::Deferred);
        db.addFileBytes(counts);
        const auto a = Clock::now();
        db.addActivity(activity);
        const auto b = Clock::now();
        db.addLongNames(longNames);
        const auto c = Clock::now();
        t.commit();
        // Goes to stderr, apart from the results. The "tally" figure runs from the start to the
        // opened database, so it includes the log scan and the building of the rows.
        if (std::getenv("KORVA_BENCH_DETAIL") != nullptr)
            std::fprintf(stderr, "tally %.1f ms, bytes %.1f, activity %.1f, names %.1f, commit %.1f\n",
                         std::chrono::duration<double>(opened - start).count() * 1e3,
                         std::chrono::duration<double>(a - opened).count() * 1e3,
                         std::chrono::duration<double>(b - a).count() * 1e3,
                         std::chrono::duration<double>(c - b).count() * 1e3,
                         std::chrono::duration<double>(Clock::now() - c).count() * 1e3);
    }
    // Uses the sum, so the compiler cannot drop the scan as work without a result.
    if (bytes < 0) die("bytes");
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    int files = 2800, days = 365, callers = 500, calls = 400, ftp = 1500, runs = 5;
    std::string baseline;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Steps i past the value it takes. A missing value reads as 0, as does text atoi cannot
        // parse.
        auto next = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--files") files = next();
        else if (a == "--days") days = next();
        else if (a == "--callers") callers = std::min(next(), 1000);
        else if (a == "--calls") calls = next();
        else if (a == "--ftp") ftp = next();
        else if (a == "--runs") runs = std::max(1, next());
        else if (a == "--baseline" && i + 1 < argc) baseline = fs::absolute(argv[++i]).string();
        else die("usage: korva_year_bench [--files N] [--days D] [--callers C] [--calls K] [--ftp T] [--runs R]");
    }
    // Made absolute, like the baseline's path, before the chdir below, which would otherwise
    // change what a relative path means.
    const std::string korva = fs::absolute(KORVA_BINARY).string();
    char scratch[] = "/tmp/korva-year-bench-XXXXXX";
    // mkdtemp writes the real name into the array, which is later used to remove the directory.
    if (!mkdtemp(scratch) || chdir(scratch) != 0) die("cannot make a scratch directory");
    const auto built = Clock::now();
    writeBoard(files, days, callers);
    std::printf("history: %d files x %d days, %d callers, built in %.1f s\n", files, days, callers,
                std::chrono::duration<double>(Clock::now() - built).count());
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    // One reading of the local date serves the logs and each round's tally, so they agree even
    // when the run passes midnight.
    localtime_r(&now, &today);
    // The same events stand in the logs korva reads and go to addedWork, so both timings cover one
    // night's load.
    const std::vector<Event> events = writeNight(calls, ftp, files, callers, today);
    // Both histories compact, as the baseline's is after its tables are dropped.
    korva::history::Database("korva.db", korva::history::Database::Mode::Existing).exec("VACUUM");
    if (!baseline.empty()) {
        // The same history as the schema before the new tables has it.
        fs::copy_file("korva.db", "base.db");
        // This handle closes with the block, before base.db is copied for the rounds. The version
        // number is set back by one to go with the dropped tables, and VACUUM comes last to give
        // their pages back to the disk.
        korva::history::Database db("base.db", korva::history::Database::Mode::Existing);
        db.exec(
            "DROP TABLE caller_daily; DROP TABLE callers; DROP TABLE source_daily; DROP TABLE hourly;"
            " DROP TABLE file_bytes; DROP TABLE long_names; PRAGMA user_version=" +
            std::to_string(korva::history::kSchemaVersion - 1) + "; VACUUM;");
    }

    std::printf("history: %.1f MB", static_cast<double>(fs::file_size("korva.db")) / 1e6);
    if (!baseline.empty())
        std::printf(", %.1f MB without the callers' tables", static_cast<double>(fs::file_size("base.db")) / 1e6);
    std::printf("\n");

    std::vector<double> page, night, added, base;
    // Round -1 does all the work and is thrown away, so the kept rounds start with files already
    // cached; 5 runs make 6 rounds.
    for (int round = -1; round < runs; ++round) {
        const double p = timeRun({korva, "web", "--output", "site", "--with-callers"});
        // Each night on a fresh copy of the year's history and master file.
        fs::remove_all("n");
        fs::create_directory("n");
        for (const char* f : {"korva.cfg", "dlmast.mas", "korva.db", "callers.log", "xferlog"})
            fs::copy_file(f, std::string("n/") + f);
        // The log names are relative and the night works on the history in its current directory,
        // so it must run inside the copy; the step back out has to come before the next relative
        // path.
        if (chdir("n") != 0) die("chdir");
        const double n = timeRun({korva, "nightly", "--callers-log", "callers.log", "--xferlog", "xferlog"});
        if (chdir("..") != 0) die("chdir");
        // Run in the same round as the new korva's night, so both meet much the same state of the
        // machine.
        if (!baseline.empty()) {
            fs::remove_all("b");
            fs::create_directory("b");
            for (const char* f : {"korva.cfg", "dlmast.mas", "callers.log", "xferlog"})
                fs::copy_file(f, std::string("b/") + f);
            fs::copy_file("base.db", "b/korva.db");
            if (chdir("b") != 0) die("chdir");
            const double t = timeRun({baseline, "nightly", "--callers-log", "callers.log", "--xferlog", "xferlog"});
            if (chdir("..") != 0) die("chdir");
            // Needs its own test for the warm-up round, since the continue comes further down.
            if (round >= 0) base.push_back(t);
        }
        // The last round's rows are in added.db, so it is replaced each time; without the option
        // copy_file fails on an existing file.
        fs::copy_file("korva.db", "added.db", fs::copy_options::overwrite_existing);
        const double w = addedWork(events, "added.db", today);
        if (round < 0) continue;
        page.push_back(p), night.push_back(n), added.push_back(w);
    }
    std::error_code ec;
    // Leaves the directory before removing it. The error_code forms do not throw on a failed
    // removal, so the results still get printed.
    fs::current_path("/", ec);
    if (std::getenv("KORVA_BENCH_KEEP") == nullptr) fs::remove_all(scratch, ec);
    else std::printf("kept %s\n", scratch);
    const double mPage = median(page), mNight = median(night), mAdded = median(added);
    std::printf("korva web --with-callers: %.0f ms (target under %.0f ms; medians of %d)\n", mPage * 1e3,
                kPageTarget * 1e3, runs);
    std::printf(
        "korva nightly (%d calls, %zu events): %.0f ms; the callers', sources', hours', bytes' and names'"
        " work in it: %.1f ms\n",
        calls, events.size(), mNight * 1e3, mAdded * 1e3);
    // For example, 30 ms of added work in a 200 ms night is 0.15, within the target.
    std::printf("ratio added / night: %.2f (target at most %.2f)\n", mAdded / mNight, kAddedTarget);
    // Empty unless --baseline was given. With nights of 250 and 210 ms the share is 40 / 250 =
    // 0.16; it turns negative when the baseline's median is the slower one.
    if (!base.empty()) {
        const double mBase = median(base);
        std::printf(
            "the night of the korva before these tables: %.0f ms; (night - that) / night: %.2f (target at most"
            " %.2f)\n",
            mBase * 1e3, (mNight - mBase) / mNight, kAddedTarget);
    }
    return 0;
}
