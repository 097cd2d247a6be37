// Times the bulletin generator's default mode (list in, master file merged, bulletin out) on a
// generated download list of 1,000,000 lines naming 2,800 files, with a master file of 2,800
// records, against `wc -l` on the same list, side by side in the same run.  Prints both times,
// their ratio (target: at most 5) and the generator's peak memory (target: under 8 MB), also
// for a list ten times shorter, to show that the memory does not grow with the list.
// With a second argument, the path of another bulletin binary (an older build, say), it times
// both on the same inputs instead, taking turns (a third argument: how many turns each, 21 by
// default), and prints their medians and ratio.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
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

#include "common/master.hpp"

extern char** environ;

namespace {

constexpr int kFiles = 2800;

struct Result {
    double seconds = 0;
    long maxRssKb = 0;
    int status = 0;
};

// Runs argv in `dir` with standard input from /dev/null and both outputs to /dev/null.
Result runChild(const std::vector<std::string>& argv, const std::string& dir) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Result r;
    if (posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) {
        std::perror(args[0]);
        std::exit(2);
    }
    struct rusage ru {};
    wait4(pid, &r.status, 0, &ru);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.maxRssKb = ru.ru_maxrss;
    std::filesystem::current_path(old);
    posix_spawn_file_actions_destroy(&fa);
    return r;
}

std::string fileName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "F%06d.ZIP", k);
    return name;
}

void writeInputs(const std::string& dir, long lines) {
    std::ofstream cfg(dir + "/korva.cfg", std::ios::binary);
    cfg << "Bench BBS\r\ndlmast.mas\r\ndl.txt\r\nbulletin.ans\r\n0\r\n";

    std::ofstream list(dir + "/dl.txt", std::ios::binary);
    std::string line;
    unsigned seed = 1;
    for (long k = 0; k < lines; ++k) {
        seed = seed * 1103515245u + 12345u;
        int file = static_cast<int>((seed >> 8) % kFiles);
        line = (k % 50 == 0 ? "(U)" : "(D)");
        line += ",FIRST LAST ,03-15-1991,14:22," + fileName(file) + " ,y, 0 , 227";
        line.resize(64, ' ');
        line += "\r\n";
        list << line;
    }
    // The master file holds every name, padded to 12 as the list yields it, in name order.
    korva::MasterFile master;
    master.create(dir + "/dlmast.mas");
    for (int k = 0; k < kFiles; ++k) {
        korva::MasterRecord r;
        r.fileName = fileName(k) + " ";
        r.downloads = static_cast<std::int16_t>(k % 100);
        r.uploadDate = "900101";
        master.write(r);
    }
    master.close();
}

void resetMaster(const std::string& dir) {
    // Each run merges into the master file; start every timed run from the same one.
    std::filesystem::copy_file(dir + "/dlmast.orig", dir + "/dlmast.mas", std::filesystem::copy_options::overwrite_existing);
}

struct Measure {
    double bulletin = 0, wc = 0;
    long rssKb = 0;
};

Measure measure(const std::string& dir, int rounds) {
    Measure m{1e9, 1e9, 0};
    for (int k = 0; k < rounds; ++k) {
        resetMaster(dir);
        Result b = runChild({KORVA_BULLETIN_BINARY}, dir);
        if (!WIFEXITED(b.status) || WEXITSTATUS(b.status) != 0) {
            std::fprintf(stderr, "bulletin failed (status %d)\n", b.status);
            std::exit(1);
        }
        Result w = runChild({"wc", "-l", "dl.txt"}, dir);
        m.bulletin = std::min(m.bulletin, b.seconds);
        m.wc = std::min(m.wc, w.seconds);
        m.rssKb = std::max(m.rssKb, b.maxRssKb);
    }
    return m;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Times this build's bulletin and `other` on the same inputs, one after the other in each round.
void compare(const std::string& dir, const std::string& other, long lines, int rounds) {
    std::vector<double> mine, theirs;
    for (int k = 0; k < rounds; ++k) {
        for (int which = 0; which < 2; ++which) {
            resetMaster(dir);
            // Every run starts with nothing dirty on disk: a run that syncs its files would
            // otherwise also pay for writing out what the run before it left unwritten.
            ::sync();
            const bool first = (which == 0) == (k % 2 == 0);  // alternate which goes first
            Result r = runChild({first ? KORVA_BULLETIN_BINARY : other.c_str()}, dir);
            if (!WIFEXITED(r.status) || WEXITSTATUS(r.status) != 0) {
                std::fprintf(stderr, "bulletin failed (status %d)\n", r.status);
                std::exit(1);
            }
            (first ? mine : theirs).push_back(r.seconds);
        }
    }
    const double a = median(mine), b = median(theirs);
    std::printf("bulletin default run, %ld lines, median of %d turns each:\n", lines, rounds);
    std::printf("  this build: %.3f s\n  %s: %.3f s\n  ratio: %.3f\n", a, other.c_str(), b, a / b);
}

}  // namespace

int main(int argc, char** argv) {
    const long lines = argc > 1 ? std::atol(argv[1]) : 1000000;
    char tmpl[] = "/tmp/korva-bulletin-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    const std::string dir = tmpl;

    if (argc > 2) {
        writeInputs(dir, lines);
        std::filesystem::copy_file(dir + "/dlmast.mas", dir + "/dlmast.orig");
        compare(dir, argv[2], lines, argc > 3 ? std::atoi(argv[3]) : 21);
        std::filesystem::remove_all(dir);
        return 0;
    }

    writeInputs(dir, lines / 10);
    std::filesystem::copy_file(dir + "/dlmast.mas", dir + "/dlmast.orig");
    Measure small = measure(dir, 3);

    writeInputs(dir, lines);
    std::filesystem::copy_file(dir + "/dlmast.mas", dir + "/dlmast.orig", std::filesystem::copy_options::overwrite_existing);
    Measure big = measure(dir, 5);

    const double ratio = big.bulletin / big.wc;
    std::printf("bulletin default run, %ld lines, %d files: %.3f s\n", lines, kFiles, big.bulletin);
    std::printf("wc -l on the same list:                    %.3f s\n", big.wc);
    std::printf("ratio bulletin / wc -l: %.2f (target at most 5) %s\n", ratio, ratio <= 5.0 ? "ok" : "OVER");
    std::printf("peak memory: %.2f MB at %ld lines, %.2f MB at %ld lines (target under 8 MB) %s\n",
                static_cast<double>(small.rssKb) / 1024.0, lines / 10, static_cast<double>(big.rssKb) / 1024.0, lines,
                std::max(small.rssKb, big.rssKb) < 8 * 1024 ? "ok" : "OVER");

    std::filesystem::remove_all(dir);
    return 0;
}
