// logconv over a generated callers log of 1,000,000 lines, run headless with its two answers on
// standard input, against `wc -l` on the same log in the same run.  Prints both times (the best
// of several runs each, the two programs taking turns) and their ratio, which is to stay at most
// 5.
//
//   logconv_bench [--lines N] [--runs R] [--logconv PATH]
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr double kTargetRatio = 5.0;

// A callers log as a board writes it: for each call a separator, the date line, a few lines of
// call details, up to four transfers (now and then an aborted one) and the log-off line.
// Returns the number of transfers that logconv is to list.
long writeLog(const std::string& path, long lines) {
    static const char* const kCallers[] = {"ELLEN MARSH", "TOBIAS FENWICK", "GRETA OLSEN", "SAMUEL PIKE",
                                           "MAUDE CALLOWAY", "NED ABERCROMBIE", "ALEXANDRA-KATHERINA BARTHOLOMEW"};
    static const char* const kFiles[] = {"TIDECHRT.ZIP", "KNOTS21.ZIP", "HARBRMAP.ZIP", "FOGHORN.ZIP",
                                         "GALLEY2.ZIP", "LOBSTER.ARC", "NAVCALC.ZIP", "STARMAP.ZIP"};
    std::mt19937 engine(1991);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    std::string out;
    out.reserve(static_cast<std::size_t>(lines) * 48);
    long written = 0, listed = 0;
    char line[128];
    // Adds the line unless the log is full; true when it was added.
    auto add = [&](int n) {
        if (written >= lines) return false;
        out.append(line, static_cast<std::size_t>(n));
        out.append("\r\n");
        ++written;
        return true;
    };
    while (written < lines) {
        add(std::snprintf(line, sizeof line, "%s", std::string(65, '*').c_str()));
        add(std::snprintf(line, sizeof line, "%02u-%02u-91  %02u:%02u   %-20s Millbrook, ME       2400 baud",
                          1 + rng() % 12, 1 + rng() % 28, rng() % 24, rng() % 60, kCallers[rng() % 7]));
        add(std::snprintf(line, sizeof line, "      Time on: %u min", 1 + rng() % 60));
        for (unsigned t = rng() % 5; t > 0; --t) {
            bool aborted = rng() % 10 == 0;
            const char* kind = rng() % 4 == 0 ? "(U)" : "(D)";
            if (add(std::snprintf(line, sizeof line, "      %s %s %s", kind, kFiles[rng() % 8],
                                  aborted ? "Aborted after 3 min" : " 42112 bytes")) &&
                !aborted)
                ++listed;
        }
        add(std::snprintf(line, sizeof line, "      Logged off normally"));
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
    return listed;
}

// Runs the program with standard input from `input` (or /dev/null) and its output thrown away;
// returns the wall-clock seconds, or a negative number when it failed.
double timeRun(const std::vector<std::string>& argv, const char* input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, input ? input : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    auto stop = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double>(stop - start).count();
}

// One run.  Each starts as a first run in a fresh copy of the board does, without the download
// list of the run before (its removal is not what is measured).
double timedRun(const std::vector<std::string>& argv, const char* input) {
    std::remove("download.txt");
    double t = timeRun(argv, input);
    if (t < 0) {
        std::fprintf(stderr, "logconv_bench: %s failed\n", argv[0].c_str());
        std::exit(1);
    }
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    long lines = 1000000;
    int runs = 7;
    std::string logconv = KORVA_LOGCONV_PATH;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--lines" && i + 1 < argc) lines = std::atol(argv[++i]);
        else if (a == "--runs" && i + 1 < argc) runs = std::atoi(argv[++i]);
        else if (a == "--logconv" && i + 1 < argc) logconv = argv[++i];
        else {
            std::fprintf(stderr, "usage: logconv_bench [--lines N] [--runs R] [--logconv PATH]\n");
            return 2;
        }
    }
    logconv = std::filesystem::absolute(logconv).string();

    char dir[] = "/tmp/korva-logconv-bench-XXXXXX";
    if (!mkdtemp(dir)) {
        std::perror("mkdtemp");
        return 1;
    }
    if (chdir(dir) != 0) {
        std::perror(dir);
        return 1;
    }
    long listed = writeLog("callers.log", lines);
    {
        FILE* f = std::fopen("answers", "wb");
        std::fputs("callers.log\rdownload.txt\r", f);
        std::fclose(f);
    }

    // Both read the same log from the page cache: one untimed run of each first.  The timed runs
    // take turns, so that both programs are measured over the same stretch of time, and the best
    // run of each counts.
    const std::vector<std::string> wcArgs = {"wc", "-l", "callers.log"}, convArgs = {logconv};
    timedRun(wcArgs, nullptr);
    timedRun(convArgs, "answers");
    double wc = 1e9, conv = 1e9;
    for (int i = 0; i < runs; ++i) {
        wc = std::min(wc, timedRun(wcArgs, nullptr));
        conv = std::min(conv, timedRun(convArgs, "answers"));
    }

    struct stat st {};
    bool ok = stat("download.txt", &st) == 0 && st.st_size == listed * 66;
    std::error_code ec;
    std::filesystem::current_path("/", ec);
    std::filesystem::remove_all(dir, ec);
    if (!ok) {
        std::fprintf(stderr, "logconv_bench: the download list does not hold the %ld expected lines\n", listed);
        return 1;
    }

    double ratio = conv / wc;
    std::printf("logconv over %ld callers log lines (%ld listed): %.1f ms; wc -l: %.1f ms (best of %d)\n", lines, listed,
                conv * 1e3, wc * 1e3, runs);
    std::printf("ratio logconv / wc -l: %.2f (target at most %.0f)\n", ratio, kTargetRatio);
    return 0;
}
