// korva against its floors, whole processes side by side in one run (paired turns, medians):
//
//   first night     korva nightly over a year's callers log, against logconv + bulletin on the
//                   same log and board + history_floor writing the same rows of every table;
//   xferlog path    korva's first night over a year's xferlog against its first night over the
//                   callers log, per counted transfer;
//   backfill        korva backfill of a year's xferlog into a new history, against a copy of the
//                   log + bulletin over the same transfers' download list + history_floor;
//   second night    korva nightly after 1% more callers-log lines (dated anywhere in the year),
//                   against bulletin's default run over that night's download list + a plain
//                   copy of the history (the floor of the night's backup pair);
//   peak memory     of the two million-line first nights and of a backfill of three years'
//                   xferlog (three file-days per line of the size asked for: 3,000,000).
//
// The logs name 2,800 files (a full file table) unless --files says otherwise.  history_floor's
// rows are korva's own, dumped (untimed) from the history korva wrote.
//
// With --make DIR, the logs and a board are written into DIR (for a profiler) and nothing is run.
// With --baseline, another korva binary (an older build, say) runs the first and the second
// night beside this one, for reference.
//
// With --even, the logs' transfers name the files evenly (by default some files are far more
// popular than others).
//
//   korva_bench [--lines N] [--runs R] [--files F] [--even] [--no-three-years] [--baseline KORVA] [--make DIR]
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

constexpr double kFirstLimit = 1.25, kXferLimit = 1.1, kSecondLimit = 2.0, kPeakLimitMb = 32;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "korva_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string fileName(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.ZIP", i);
    return name;
}

const chr::sys_days kLastDay = chr::year{2026} / 12 / 20;

// Calls as a board logs them (separator, date line, details, transfers, log-off), dated on days
// anywhere in the year before 12-20-2026; `lines` lines in all.
// The file a transfer names: evenly from the `files`, or some far more often than others.
unsigned pickFile(const std::function<unsigned()>& rng, unsigned files, bool even) {
    if (even) return rng() % files;
    const unsigned a = rng() % files;
    return std::min(a, rng() % files);
}

void writeCallersLog(const std::string& path, long lines, unsigned seed, unsigned files, bool even) {
    static const char* const kCallers[] = {"ELLEN MARSH", "TOBIAS FENWICK", "GRETA OLSEN",
                                           "SAMUEL PIKE", "MAUDE CALLOWAY", "NED ABERCROMBIE"};
    std::mt19937 engine(seed);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    bench::FileOut out(path);
    long written = 0;
    char line[128];
    auto add = [&](int n) {
        if (written >= lines) return;
        out.write({line, static_cast<std::size_t>(n)});
        out.write("\r\n");
        ++written;
    };
    const std::string separator(65, '*');
    while (written < lines) {
        const chr::year_month_day day{kLastDay - chr::days{rng() % 365}};
        add(std::snprintf(line, sizeof line, "%s", separator.c_str()));
        add(std::snprintf(line, sizeof line, "%02u-%02u-%02d  %02u:%02u   %-20s Millbrook, ME       2400 baud",
                          static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                          static_cast<int>(day.year()) % 100, rng() % 24, rng() % 60, kCallers[rng() % 6]));
        add(std::snprintf(line, sizeof line, "      Time on: %u min", 1 + rng() % 60));
        for (unsigned t = rng() % 5; t > 0; --t) {
            const bool aborted = rng() % 10 == 0;
            const unsigned file = pickFile(rng, files, even);
            add(std::snprintf(line, sizeof line, "      %s %s %s", rng() % 4 == 0 ? "(U)" : "(D)",
                              fileName(file).c_str(), aborted ? "Aborted after 3 min" : " 42112 bytes"));
        }
        add(std::snprintf(line, sizeof line, "      Logged off normally"));
    }
}

int xferLine(char* line, std::size_t size, chr::sys_days when, unsigned seconds, unsigned file, bool upload,
             const char* user) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const chr::year_month_day d{when};
    const chr::weekday w{when};
    return std::snprintf(line, size,
                         "%s %s %2u %02u:%02u:%02u %d 3 harbour.example 42112 /pub/files/%s b _ %c r %s ftp 0 * c\n",
                         kWeekdays[w.c_encoding()], kMonths[static_cast<unsigned>(d.month()) - 1],
                         static_cast<unsigned>(d.day()), seconds / 3600 % 24, seconds / 60 % 60, seconds % 60,
                         static_cast<int>(d.year()), fileName(file).c_str(), upload ? 'i' : 'o', user);
}

// An FTP server's transfer log of `lines` transfers, dated anywhere in the year, the files as
// popular as in the callers log.
void writeXferlog(const std::string& path, long lines, unsigned seed, unsigned files, bool even) {
    static const char* const kUsers[] = {"ellen", "tobias", "greta", "samuel", "maude", "ned"};
    std::mt19937 engine(seed);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    bench::FileOut out(path);
    char line[256];
    for (long k = 0; k < lines; ++k) {
        const unsigned file = pickFile(rng, files, even);
        const int n = xferLine(line, sizeof line, kLastDay - chr::days{rng() % 365}, rng() % 86400, file,
                               rng() % 4 == 0, kUsers[rng() % 6]);
        out.write({line, static_cast<std::size_t>(n)});
    }
}

// Three years of a server's log, day after day, each day a transfer of each of `filesADay` files:
// as many file-days as lines.
void writeThreeYears(const std::string& path, long fileDays, unsigned filesADay) {
    bench::FileOut out(path);
    char line[256];
    const long days = std::max(1L, fileDays / filesADay);
    for (long d = 0; d < days; ++d)
        for (unsigned f = 0; f < filesADay; ++f) {
            const int n = xferLine(line, sizeof line, kLastDay - chr::days{days - d}, 3600 + f, f, false, "ellen");
            out.write({line, static_cast<std::size_t>(n)});
        }
}

// A master of the first half of the files, in name order, as the board keeps it.
std::string makeMaster(unsigned files) {
    std::string out;
    for (unsigned i = 0; i < files / 2; ++i) {
        std::string name = fileName(i);
        name.resize(12, ' ');
        out.push_back(12);
        out += name;
        const int downloads = static_cast<int>(i % 97);
        out.push_back(static_cast<char>(downloads & 0xff));
        out.push_back(static_cast<char>(downloads >> 8));
        out.push_back(6);
        out += "910101";
    }
    return out;
}

std::string readFile(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[1 << 16];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

// A board as it is before any run: korva.cfg, the master file, logconv's answers.
void freshBoard(const std::string& dir, const std::string& master) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    bench::writeFile(dir + "/korva.cfg", "Bench Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    bench::writeFile(dir + "/dlmast.mas", master);
    bench::writeFile(dir + "/answers", "callers.log\rdownload.txt\r");
}

void copyBoard(const std::string& from, const std::string& to) {
    fs::remove_all(to);
    fs::copy(from, to, fs::copy_options::recursive);
}

// A history as history_floor reads it: every table's rows in key order.
void dumpHistory(const std::string& dbPath, const std::string& out) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("cannot open " + dbPath);
    std::string bytes;
    auto u32 = [&bytes](std::uint32_t v) { bytes.append(reinterpret_cast<const char*>(&v), sizeof v); };
    auto text = [&](const void* p, int n) {
        u32(static_cast<std::uint32_t>(n));
        bytes.append(static_cast<const char*>(p), static_cast<std::size_t>(n));
    };
    auto query = [db](const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
        return s;
    };
    sqlite3_stmt* s = query("PRAGMA user_version");
    sqlite3_step(s);
    u32(static_cast<std::uint32_t>(sqlite3_column_int(s, 0)));
    sqlite3_finalize(s);
    std::vector<std::string> schema, tables;
    s = query("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY type = 'index', rowid");
    while (sqlite3_step(s) == SQLITE_ROW) {
        schema.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
        if (std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "table") == 0)
            tables.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
    }
    sqlite3_finalize(s);
    u32(static_cast<std::uint32_t>(schema.size()));
    for (const std::string& sql : schema) text(sql.data(), static_cast<int>(sql.size()));
    u32(static_cast<std::uint32_t>(tables.size()));
    for (const std::string& table : tables) {
        // The key's columns, in key order (a table without one in rowid order).
        std::vector<std::pair<int, std::string>> key;
        s = query("PRAGMA table_info(" + table + ")");
        while (sqlite3_step(s) == SQLITE_ROW)
            if (sqlite3_column_int(s, 5) > 0)
                key.emplace_back(sqlite3_column_int(s, 5), reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
        sqlite3_finalize(s);
        std::sort(key.begin(), key.end());
        std::string order;
        for (const auto& [at, name] : key) order += (order.empty() ? "" : ", ") + name;
        s = query("SELECT count(*) FROM " + table);
        sqlite3_step(s);
        const auto rows = static_cast<std::uint64_t>(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
        s = query("SELECT * FROM " + table + " ORDER BY " + (order.empty() ? std::string("rowid") : order));
        const int columns = sqlite3_column_count(s);
        text(table.data(), static_cast<int>(table.size()));
        u32(static_cast<std::uint32_t>(columns));
        bytes.append(reinterpret_cast<const char*>(&rows), sizeof rows);
        while (sqlite3_step(s) == SQLITE_ROW) {
            for (int c = 0; c < columns; ++c) {
                switch (sqlite3_column_type(s, c)) {
                    case SQLITE_NULL:
                        bytes.push_back(0);
                        break;
                    case SQLITE_INTEGER: {
                        bytes.push_back(1);
                        const std::int64_t v = sqlite3_column_int64(s, c);
                        bytes.append(reinterpret_cast<const char*>(&v), sizeof v);
                        break;
                    }
                    case SQLITE_TEXT:
                        bytes.push_back(2);
                        text(sqlite3_column_text(s, c), sqlite3_column_bytes(s, c));
                        break;
                    default:
                        bytes.push_back(3);
                        text(sqlite3_column_blob(s, c), sqlite3_column_bytes(s, c));
                        break;
                }
            }
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    bench::writeFile(out, bytes);
}

// The transfers a history holds.
long long transfersIn(const std::string& dbPath) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) die("cannot open " + dbPath);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT total(downloads + uploads) FROM daily", -1, &s, nullptr);
    sqlite3_step(s);
    const auto n = static_cast<long long>(sqlite3_column_double(s, 0));
    sqlite3_finalize(s);
    sqlite3_close(db);
    return n;
}

// Runs of several programs one after another, as one side of a comparison.
bench::Run sum(std::initializer_list<bench::Run> runs) {
    bench::Run total;
    for (const bench::Run& r : runs) {
        total.seconds += r.seconds;
        total.peakKb = std::max(total.peakKb, r.peakKb);
    }
    return total;
}

}  // namespace

int main(int argc, char** argv) {
    // The programs are forked from this process, and the peak memory the system reports for a
    // child starts from this process's size: large buffers go back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    long lines = 1000000;
    int runs = 5;
    unsigned files = 2800;
    bool threeYears = true, even = false;
    std::string baseline, make;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc) lines = std::max(100L, std::atol(argv[++i]));
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--files" && i + 1 < argc)
            files = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 2, 2800));
        else if (a == "--no-three-years") threeYears = false;
        else if (a == "--even") even = true;
        else if (a == "--baseline" && i + 1 < argc) baseline = fs::absolute(argv[++i]).string();
        else if (a == "--make" && i + 1 < argc) make = argv[++i];
        else {
            std::fprintf(
                stderr,
                "usage: korva_bench [--lines N] [--runs R] [--files F] [--even] [--no-three-years] [--baseline KORVA] "
                "[--make DIR]\n");
            return 2;
        }
    }
    const std::string korva = fs::absolute(KORVA_KORVA_BINARY).string();
    const std::string logconv = fs::absolute(KORVA_LOGCONV_BINARY).string();
    const std::string bulletin = fs::absolute(KORVA_BULLETIN_BINARY).string();
    const std::string floorProgram = fs::absolute(KORVA_HISTORY_FLOOR_BINARY).string();

    if (!make.empty()) {
        freshBoard(make, makeMaster(files));
        writeCallersLog(make + "/callers.log", lines, 1991, files, even);
        writeCallersLog(make + "/more.log", std::max(1L, lines / 100), 2026, files, even);
        writeXferlog(make + "/xferlog", lines, 1993, files, even);
        return 0;
    }
    const bench::WorkDir work("korva-bench");
    const std::string base = work.path();
    const long more = std::max(1L, lines / 100);
    writeCallersLog(base + "/callers.log", lines, 1991, files, even);
    writeCallersLog(base + "/more.log", more, 2026, files, even);
    writeXferlog(base + "/xferlog", lines, 1993, files, even);
    const std::string master = makeMaster(files);
    const std::vector<std::string> nightlyCallers = {korva, "nightly", "--callers-log", "callers.log"};
    const std::vector<std::string> nightlyXfer = {korva, "nightly", "--xferlog", "xferlog"};
    // The floors' parts, each program's times by name, for the medians printed beside the ratios.
    std::map<std::string, std::vector<double>> parts;
    auto part = [&parts](const std::string& name, bench::Run run) {
        parts[name].push_back(run.seconds);
        return run;
    };
    auto withLog = [&](const std::string& dir, const char* log) {
        freshBoard(dir, master);
        fs::create_hard_link(base + "/" + log, dir + "/" + log);
    };

    // The rows and lists the floors need, from korva's own runs (untimed).
    const std::string ref = base + "/ref";
    withLog(ref, "callers.log");
    bench::runIn(ref, nightlyCallers);
    dumpHistory(ref + "/korva.db", base + "/first.rows");
    const long long callersTransfers = transfersIn(ref + "/korva.db");
    // The board after the first night, and the second night's download list.
    const std::string afterFirst = base + "/after-first";
    copyBoard(ref, afterFirst);
    fs::remove(afterFirst + "/callers.log");
    {
        bench::FileOut out(afterFirst + "/callers.log.more");
        out.write(readFile(base + "/callers.log"));
        out.write(readFile(base + "/more.log"));
    }
    fs::rename(afterFirst + "/callers.log.more", afterFirst + "/callers.log");
    copyBoard(afterFirst, ref);
    bench::runIn(ref, nightlyCallers);
    fs::copy_file(ref + "/download.txt", base + "/second.list");
    const std::string refX = base + "/refx";
    withLog(refX, "xferlog");
    bench::runIn(refX, nightlyXfer);
    const long long xferTransfers = transfersIn(refX + "/korva.db");
    fs::copy_file(refX + "/download.txt", base + "/xfer.list");
    withLog(refX, "xferlog");
    bench::runIn(refX, {korva, "backfill", "--xferlog", "xferlog"});
    dumpHistory(refX + "/korva.db", base + "/backfill.rows");

    // First night against logconv + bulletin + the floor of its rows.
    const std::string k1 = base + "/k1", p1 = base + "/p1";
    const bench::Side firstNight{"korva nightly", [&] { return bench::runIn(k1, nightlyCallers); },
                                 [&] { withLog(k1, "callers.log"); }};
    const bench::Side firstFloor{
        "programs+floor",
        [&] {
            return sum(
                {part("first: logconv", bench::runIn(p1, {logconv}, {.in = "answers"})),
                 part("first: bulletin", bench::runIn(p1, {bulletin})),
                 part("first: history_floor", bench::runIn(p1, {floorProgram, base + "/first.rows", "floor.db"}))});
        },
        [&] { withLog(p1, "callers.log"); }};
    const bench::Comparison first = bench::compare(firstNight, firstFloor, runs);
    const bool same = readFile(k1 + "/dlmast.mas") == readFile(p1 + "/dlmast.mas") &&
                      readFile(k1 + "/download.txt") == readFile(p1 + "/download.txt");
    if (!same) die("korva's master file or download list differs from the programs'");

    // The xferlog's first night against the callers log's, per counted transfer.
    const std::string kx = base + "/kx";
    const bench::Side xferNight{"korva nightly", [&] { return bench::runIn(kx, nightlyXfer); },
                                [&] { withLog(kx, "xferlog"); }};
    const bench::Comparison xfer = bench::compare(xferNight, firstNight, runs);
    const double perTransfer = xfer.ratio * static_cast<double>(callersTransfers) / static_cast<double>(xferTransfers);

    // Backfill of the year's xferlog against a copy of it + bulletin over its list + the floor.
    const std::string kb = base + "/kb", pb = base + "/pb";
    const bench::Side backfill{"korva backfill",
                               [&] {
                                   return bench::runIn(kb, {korva, "backfill", "--xferlog", "xferlog"});
                               },
                               [&] { withLog(kb, "xferlog"); }};
    const bench::Side backfillFloor{
        "cp+bulletin+floor",
        [&] {
            return sum({part("backfill: cp", bench::runIn(pb, {"cp", "xferlog", "xferlog.copy"})),
                        part("backfill: bulletin", bench::runIn(pb, {bulletin})),
                        part("backfill: history_floor",
                             bench::runIn(pb, {floorProgram, base + "/backfill.rows", "floor.db"}))});
        },
        [&] {
            withLog(pb, "xferlog");
            fs::copy_file(base + "/xfer.list", pb + "/download.txt");
        }};
    const bench::Comparison back = bench::compare(backfill, backfillFloor, runs);

    // The second night against bulletin over its list + a plain copy of the history.
    const std::string k2 = base + "/k2", p2 = base + "/p2";
    const bench::Side second{"korva nightly", [&] { return bench::runIn(k2, nightlyCallers); },
                             [&] { copyBoard(afterFirst, k2); }};
    const bench::Side secondFloor{
        "bulletin+copy",
        [&] {
            return sum({part("second: bulletin", bench::runIn(p2, {bulletin})),
                        part("second: cp", bench::runIn(p2, {"cp", "korva.db", "korva.db.copy"}))});
        },
        [&] {
            copyBoard(afterFirst, p2);
            fs::remove(p2 + "/download.txt");
            fs::copy_file(base + "/second.list", p2 + "/download.txt");
        }};
    const bench::Comparison secondNight = bench::compare(second, secondFloor, runs);
    // For reference: the same with the copy flushed to disk, which a durable change of the
    // history's pages pays at least once (korva pays it twice: the log, then its copy back).
    const bench::Side secondFlushed{
        "bulletin+dd",
        [&] {
            return sum({bench::runIn(p2, {bulletin}),
                        part("second: dd conv=fsync", bench::runIn(p2, {"dd", "if=korva.db", "of=korva.db.copy",
                                                                        "bs=1M", "conv=fsync", "status=none"}))});
        },
        secondFloor.prepare};
    const bench::Comparison secondDurable = bench::compare(second, secondFlushed, runs);

    // Against another build, for reference.
    bench::Comparison oldFirst, oldSecond;
    if (!baseline.empty()) {
        const std::string b1 = base + "/b1";
        const bench::Side baseFirst{"baseline",
                                    [&] {
                                        return bench::runIn(b1, {baseline, "nightly", "--callers-log", "callers.log"});
                                    },
                                    [&] { withLog(b1, "callers.log"); }};
        oldFirst = bench::compare(firstNight, baseFirst, runs);
        const bench::Side baseSecond{"baseline",
                                     [&] {
                                         return bench::runIn(b1, {baseline, "nightly", "--callers-log", "callers.log"});
                                     },
                                     [&] {
                                         // The baseline's own first night (its history may be
                                         // of an older schema), then the log with 1% more.
                                         withLog(b1, "callers.log");
                                         bench::runIn(b1, {baseline, "nightly", "--callers-log", "callers.log"});
                                         fs::remove(b1 + "/callers.log");
                                         fs::copy_file(afterFirst + "/callers.log", b1 + "/callers.log");
                                     }};
        oldSecond = bench::compare(second, baseSecond, runs);
    }

    // Three years into a new history, once, for its memory.
    bench::Run three;
    long long threeDays = 0;
    if (threeYears) {
        const std::string k3 = base + "/k3";
        freshBoard(k3, master);
        writeThreeYears(k3 + "/xferlog", 3 * lines, std::min(2740u, files));
        ::sync();
        three = bench::runIn(k3, {korva, "backfill", "--xferlog", "xferlog"});
        sqlite3* db = nullptr;
        sqlite3_open_v2((k3 + "/korva.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM daily", -1, &s, nullptr);
        sqlite3_step(s);
        threeDays = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
        sqlite3_close(db);
        fs::remove_all(k3);
    }

    std::printf(
        "logs of %ld lines naming %u files (%lld transfers in the callers log, %lld in the xferlog), then "
        "%ld more; medians of %d paired turns\n",
        lines, files, callersTransfers, xferTransfers, more, runs);
    bench::report("first night (callers log)", "programs+floor", first, kFirstLimit);
    bench::report("backfill of a year's xferlog", "cp+bull.+floor", back, kFirstLimit);
    bench::report("second night, 1% more lines", "bulletin+copy", secondNight, kSecondLimit);
    bench::report("second night, 1% more lines", "bulletin+dd", secondDurable);
    bench::report("first night, xferlog vs callers log", "callers log", xfer);
    std::printf("xferlog path per counted transfer / callers-log path: %.2f (limit %g) %s\n", perTransfer, kXferLimit,
                perTransfer <= kXferLimit ? "ok" : "OVER");
    if (!baseline.empty()) {
        bench::report("first night against the baseline", "baseline", oldFirst);
        bench::report("second night against the baseline", "baseline", oldSecond);
    }
    std::printf("the floors' parts (medians):");
    for (const auto& [name, times] : parts) std::printf("  %s %.1f ms", name.c_str(), bench::median(times) * 1e3);
    std::printf("\n");
    auto peakLine = [](const char* what, long peakKb) {
        const double mb = static_cast<double>(peakKb) / 1024.0;
        std::printf("peak memory, %-40s %7.1f MB (limit %.0f MB) %s\n", what, mb, kPeakLimitMb,
                    mb <= kPeakLimitMb ? "ok" : "OVER");
    };
    peakLine("first night, callers log:", first.peakKb);
    peakLine("first night, xferlog:", xfer.peakKb);
    if (threeYears) {
        char what[96];
        std::snprintf(what, sizeof what, "backfill of 3 years (%lld file-days):", threeDays);
        peakLine(what, three.peakKb);
        std::printf("backfill of 3 years: %.1f ms\n", three.seconds * 1e3);
    }
    return 0;
}
