// korva's statistics over a board's three years of history: `korva top --days 30` and
// `korva trend NAME` against the sqlite3 command-line tool running the same query on the same
// database (with its own start-up, as korva has its own), and `korva web` against
// `korva top --days 30`.  The programs take turns; the median of each counts.  Prints the three
// ratios: top and trend are to stay below 1, web at most 3.
//
//   korva_stats_bench [--files N] [--days D] [--runs R] [--korva PATH] [--sqlite3 PATH] [--dir DIR]
//
// --dir keeps the board in DIR (made when missing) and uses the one an earlier run left there.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "stats_board.hpp"
#include "common/master.hpp"
#include "korva/store/history.hpp"

extern char** environ;

namespace {

constexpr double kTopTarget = 1.0, kTrendTarget = 1.0, kWebTarget = 3.0;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "korva_stats_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string fileName(int i) { return bench::statsFileName(i); }

// korva.cfg, a master file of `files` records and a history with a row for every file on every
// one of the last `days` days (as a busy board's nightly runs leave it), names padded to 12 as
// the master file's records hold them.
void writeBoard(int files, int days) {
    bench::writeStatsBoard(files);

    korva::history::Database db("korva.db", korva::history::Database::Mode::CreateIfMissing);
    db.exec("PRAGMA cache_size = -262144");
    korva::history::Database::Transaction t(db);
    db.exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < " + std::to_string(files) +
            ") INSERT INTO files (id, name) SELECT i + 1, CAST(printf('F%04d.ZIP   ', i) AS BLOB) FROM n");
    // In key order (file, day): the way the table is read, and the fastest way to fill it.
    db.exec("WITH RECURSIVE d(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM d WHERE k + 1 < " + std::to_string(days) +
            ") INSERT INTO daily (file_id, day, downloads, uploads) SELECT f.id, date('now', 'localtime', '-' || (" +
            std::to_string(days - 1) +
            " - d.k) || ' days'), 1 + (f.id * 7 + d.k * 13) % 5, 0 FROM files f CROSS JOIN d");
    t.commit();
}

// Runs the program with its output thrown away; the wall-clock seconds.
double timeRun(const std::vector<std::string>& argv) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) die("cannot start " + argv[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) die("waitpid");
    const auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::ifstream err("stderr.txt");
        die(argv[0] + " " + argv[1] + " failed: " + std::string(std::istreambuf_iterator<char>(err), {}));
    }
    return std::chrono::duration<double>(stop - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int files = 2800, days = 3 * 365, runs = 11;
    std::string korva = KORVA_BINARY, sqlite = "sqlite3", keep;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--files" && i + 1 < argc) files = std::atoi(argv[++i]);
        else if (a == "--days" && i + 1 < argc) days = std::atoi(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--korva" && i + 1 < argc) korva = argv[++i];
        else if (a == "--sqlite3" && i + 1 < argc) sqlite = argv[++i];
        else if (a == "--dir" && i + 1 < argc) keep = argv[++i];
        else
            die("usage: korva_stats_bench [--files N] [--days D] [--runs R] [--korva PATH] [--sqlite3 PATH] [--dir DIR]");
    }
    korva = std::filesystem::absolute(korva).string();
    char scratch[] = "/tmp/korva-stats-bench-XXXXXX";
    std::error_code ec;
    if (!keep.empty()) std::filesystem::create_directories(keep, ec);
    if (keep.empty() ? !mkdtemp(scratch) || chdir(scratch) != 0 : chdir(keep.c_str()) != 0) {
        die("cannot make a scratch directory");
    }
    if (!std::filesystem::exists("korva.db")) {
        const auto built = std::chrono::steady_clock::now();
        writeBoard(files, days);
        std::printf("history: %d files x %d days = %lld rows, built in %.1f s\n", files, days,
                    static_cast<long long>(files) * days,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - built).count());
    }

    // The same questions as SQL: the 20 files with the most downloads of the last 30 days, ties by
    // name; one file's downloads per month.
    const std::string top =
        "SELECT rtrim(f.name), SUM(d.downloads) AS n FROM daily d JOIN files f ON f.id = d.file_id"
        " WHERE d.day >= date('now', 'localtime', '-29 days') GROUP BY d.file_id ORDER BY n DESC, f.name LIMIT 20";
    const std::string name = fileName(files / 2);
    const std::string trend =
        "SELECT substr(day, 1, 7) AS month, SUM(downloads) FROM daily WHERE file_id ="
        " (SELECT id FROM files WHERE rtrim(name) = '" +
        name + "') GROUP BY month ORDER BY month";
    const std::vector<std::string> korvaTop = {korva, "top", "--days", "30"}, sqlTop = {sqlite, "korva.db", top},
                                   korvaTrend = {korva, "trend", name}, sqlTrend = {sqlite, "korva.db", trend},
                                   korvaWeb = {korva, "web", "--output", "site"};
    std::vector<double> tTop, tSqlTop, tTrend, tSqlTrend, tWeb;
    // One untimed round brings the database into the page cache for all of them.
    for (int round = -1; round < runs; ++round) {
        const double a = timeRun(korvaTop), b = timeRun(sqlTop), c = timeRun(korvaTrend), d = timeRun(sqlTrend),
                     e = timeRun(korvaWeb);
        if (round < 0) continue;
        tTop.push_back(a), tSqlTop.push_back(b), tTrend.push_back(c), tSqlTrend.push_back(d), tWeb.push_back(e);
    }
    if (keep.empty()) {
        std::filesystem::current_path("/", ec);
        std::filesystem::remove_all(scratch, ec);
    }

    const double mTop = median(tTop), mSqlTop = median(tSqlTop), mTrend = median(tTrend), mSqlTrend = median(tSqlTrend),
                 mWeb = median(tWeb);
    std::printf("korva top --days 30: %.1f ms; sqlite3 with the same query: %.1f ms (medians of %d)\n", mTop * 1e3,
                mSqlTop * 1e3, runs);
    std::printf("ratio top / sqlite3: %.2f (target below %.0f)\n", mTop / mSqlTop, kTopTarget);
    std::printf("korva trend %s: %.1f ms; sqlite3 with the same query: %.1f ms\n", name.c_str(), mTrend * 1e3,
                mSqlTrend * 1e3);
    std::printf("ratio trend / sqlite3: %.2f (target below %.0f)\n", mTrend / mSqlTrend, kTrendTarget);
    std::printf("korva web: %.1f ms\n", mWeb * 1e3);
    std::printf("ratio web / top --days 30: %.2f (target at most %.0f)\n", mWeb / mTop, kWebTarget);
    return 0;
}
