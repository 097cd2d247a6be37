// korva nightly over a generated callers log of 1,000,000 lines, as whole processes:
//   first run   against logconv + bulletin (the programs' own cycle) on the same log and board;
//   second run  after 1% more lines (dates anywhere in the past year), against the first run:
//               its time and the log bytes it read.
// The three take turns, each from a fresh copy of its board, the disk synced before each timed
// program; the medians count.  Prints the
// times and the ratios with their targets (first / programs at most 1.5; second / first at most
// 0.25 in time and 0.05 in bytes read).
//
// The log names 2,800 files (a full file table, as the other benchmarks draw their names) unless
// --files says otherwise; a year of transfers over that many files makes about 250,000 rows of
// the history (file-days), whose recording is most of the first run.
//
//   korva_bench [--lines N] [--runs R] [--files F]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;

constexpr double kFirstTarget = 1.5;
constexpr double kSecondTimeTarget = 0.25;
constexpr double kSecondBytesTarget = 0.05;

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "korva_bench: %s\n", what.c_str());
    std::exit(1);
}

std::string fileName(unsigned i) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04u.ZIP", i);
    return name;
}

// Calls as a board logs them (separator, date line, details, transfers, log-off), dated on days
// anywhere in the year before 12-20-2026; `lines` lines in all.
std::string makeLog(long lines, unsigned seed, unsigned files) {
    static const char* const kCallers[] = {"ELLEN MARSH", "TOBIAS FENWICK", "GRETA OLSEN",
                                           "SAMUEL PIKE", "MAUDE CALLOWAY", "NED ABERCROMBIE"};
    std::mt19937 engine(seed);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    const chr::sys_days last = chr::year{2026} / 12 / 20;
    std::string out;
    out.reserve(static_cast<std::size_t>(lines) * 45);
    long written = 0;
    char line[128];
    auto add = [&](int n) {
        if (written >= lines) return;
        out.append(line, static_cast<std::size_t>(n));
        out.append("\r\n");
        ++written;
    };
    while (written < lines) {
        const chr::year_month_day day{last - chr::days{rng() % 365}};
        add(std::snprintf(line, sizeof line, "%s", std::string(65, '*').c_str()));
        add(std::snprintf(line, sizeof line, "%02u-%02u-%02d  %02u:%02u   %-20s Millbrook, ME       2400 baud",
                          static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()),
                          static_cast<int>(day.year()) % 100, rng() % 24, rng() % 60, kCallers[rng() % 6]));
        add(std::snprintf(line, sizeof line, "      Time on: %u min", 1 + rng() % 60));
        for (unsigned t = rng() % 5; t > 0; --t) {
            const bool aborted = rng() % 10 == 0;
            // Some files are far more popular than others.
            const unsigned file = std::min(rng() % files, rng() % files);
            add(std::snprintf(line, sizeof line, "      %s %s %s", rng() % 4 == 0 ? "(U)" : "(D)",
                              fileName(file).c_str(), aborted ? "Aborted after 3 min" : " 42112 bytes"));
        }
        add(std::snprintf(line, sizeof line, "      Logged off normally"));
    }
    return out;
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

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!f) die("cannot write " + path);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the program in `dir`, standard input from `input` (or /dev/null), standard error to
// `errPath` (or /dev/null); returns the wall-clock seconds.  A failed run ends the benchmark.
double timeRun(const std::string& dir, const std::vector<std::string>& argv, const std::string& input = {},
               const std::string& errPath = {}) {
    const fs::path back = fs::current_path();
    fs::current_path(dir);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input.empty() ? "/dev/null" : input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.empty() ? "/dev/null" : errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // What earlier steps left unwritten is written first, so that a run that syncs does not
    // also pay for it.
    ::sync();
    const auto start = chr::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (rc != 0 || waitpid(pid, &status, 0) < 0) die("cannot run " + argv[0]);
    const double seconds = chr::duration<double>(chr::steady_clock::now() - start).count();
    fs::current_path(back);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        const std::string err = errPath.empty() ? std::string() : readFile(dir + "/" + errPath);
        die(argv[0] + " failed in " + dir + "\n" + err);
    }
    return seconds;
}

// A board directory as it is before any run: korva.cfg, the master file and the log.
void freshBoard(const std::string& dir, const std::string& master, const std::string& logPath) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    writeFile(dir + "/korva.cfg", "Bench Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    writeFile(dir + "/dlmast.mas", master);
    writeFile(dir + "/answers", "callers.log\rdownload.txt\r");
    fs::copy_file(logPath, dir + "/callers.log");
}

// The log bytes a korva run read, from its log ("(N bytes read)"), summed over its logs.
long long bytesRead(const std::string& log) {
    long long total = 0;
    for (std::size_t at = log.find(" bytes read)"); at != std::string::npos; at = log.find(" bytes read)", at + 1)) {
        std::size_t from = log.rfind('(', at);
        total += std::atoll(log.c_str() + from + 1);
    }
    return total;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    long lines = 1000000;
    int runs = 5;
    unsigned files = 2800;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc) lines = std::atol(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--files" && i + 1 < argc)
            files = static_cast<unsigned>(std::clamp(std::atoi(argv[++i]), 2, 2800));
        else {
            std::fprintf(stderr, "usage: korva_bench [--lines N] [--runs R] [--files F]\n");
            return 2;
        }
    }
    const std::string korva = fs::absolute(KORVA_PATH).string();
    const std::string logconv = fs::absolute(KORVA_LOGCONV_PATH).string();
    const std::string bulletin = fs::absolute(KORVA_BULLETIN_PATH).string();

    char root[] = "/tmp/korva-bench-XXXXXX";
    if (mkdtemp(root) == nullptr) die("mkdtemp failed");
    const std::string base = root;
    const std::string logPath = base + "/callers.log", morePath = base + "/more.log";
    writeFile(logPath, makeLog(lines, 1991, files));
    // 1% more lines, dated anywhere in the past year.
    writeFile(morePath, makeLog(std::max(1L, lines / 100), 2026, files));
    const std::string master = makeMaster(files);
    const std::string programs = base + "/programs", first = base + "/first", second = base + "/second";
    const std::vector<std::string> nightly = {korva, "nightly", "--callers-log", "callers.log"};

    std::vector<double> programTimes, firstTimes, secondTimes;
    long long firstBytes = 0, secondBytes = 0;
    // One untimed turn of each first, so that all read the log from the page cache.
    for (int turn = -1; turn < runs; ++turn) {
        freshBoard(programs, master, logPath);
        const double p = timeRun(programs, {logconv}, "answers") + timeRun(programs, {bulletin});

        freshBoard(first, master, logPath);
        const double f = timeRun(first, nightly, {}, "korva.err");
        firstBytes = bytesRead(readFile(first + "/korva.err"));

        freshBoard(second, master, logPath);
        timeRun(second, nightly);
        {
            std::ofstream log(second + "/callers.log", std::ios::binary | std::ios::app);
            const std::string more = readFile(morePath);
            log.write(more.data(), static_cast<std::streamsize>(more.size()));
        }
        const double s = timeRun(second, nightly, {}, "korva.err");
        secondBytes = bytesRead(readFile(second + "/korva.err"));
        if (turn < 0) continue;
        programTimes.push_back(p);
        firstTimes.push_back(f);
        secondTimes.push_back(s);
    }
    // The first run's master and bulletin are the programs' own.
    const bool same = readFile(first + "/dlmast.mas") == readFile(programs + "/dlmast.mas") &&
                      readFile(first + "/download.txt") == readFile(programs + "/download.txt");
    std::error_code ec;
    fs::remove_all(base, ec);
    if (!same) die("korva's master file or download list differs from the programs'");

    const double p = median(programTimes), f = median(firstTimes), s = median(secondTimes);
    std::printf("callers log: %ld lines naming %u files, then %ld more; medians of %d alternating turns\n", lines,
                files, std::max(1L, lines / 100), runs);
    std::printf("logconv + bulletin:        %8.1f ms\n", p * 1e3);
    std::printf("korva nightly, first run:  %8.1f ms  (read %lld bytes)\n", f * 1e3, firstBytes);
    std::printf("korva nightly, second run: %8.1f ms  (read %lld bytes)\n", s * 1e3, secondBytes);
    std::printf("ratio first run / logconv + bulletin: %.2f (target at most %.2f)\n", f / p, kFirstTarget);
    std::printf("ratio second run / first run, time:   %.3f (target at most %.2f)\n", s / f, kSecondTimeTarget);
    std::printf("ratio second run / first run, bytes:  %.4f (target at most %.2f)\n",
                static_cast<double>(secondBytes) / static_cast<double>(std::max(1LL, firstBytes)), kSecondBytesTarget);
    return 0;
}
