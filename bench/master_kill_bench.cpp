// Kills the master file's writers at random moments on a large master file and runs them again:
// bulletin's default run and report's delete step, on a generated master file of 1,000,000
// records (or the number given).  Each round starts from the same files, sends SIGKILL or SIGTERM
// at a random moment of the run (up to the length of an undisturbed run), then makes one ordinary
// run.  After the kill the master file must be the old one or the new one, after the ordinary run
// the next one, and no temporary file may be left.  Prints how many rounds were killed, in which
// state they left the master file, and every loss.
//   Run: build/bench/bin/master_kill_bench [records] [rounds] [bulletin report]
// (the last two: other builds of the programs to try, an older one say).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/master.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string readAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeAll(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Starts `program` in `dir` with standard input from `keys` and both outputs to /dev/null.
pid_t start(const std::string& program, const std::string& dir, const std::string& keys) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, keys.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto old = fs::current_path();
    fs::current_path(dir);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    if (posix_spawn(&pid, program.c_str(), &fa, nullptr, argv, environ) != 0) {
        std::perror(program.c_str());
        std::exit(2);
    }
    fs::current_path(old);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

int finish(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct Scenario {
    const char* name;
    std::string program;
    std::string keys;  // the bytes on standard input
};

class Bench {
public:
    Bench(std::string dir, long records) : dir_(std::move(dir)) {
        std::vector<char> bytes;
        for (long i = 0; i < records; ++i) {
            korva::MasterRecord r;
            char name[32];
            std::snprintf(name, sizeof name, "F%07ld.ZIP", i);
            r.fileName = name;
            const bool may = i % 10 == 0;  // never-downloaded uploads of May, for the delete step
            r.downloads = static_cast<std::int16_t>(may ? 0 : i % 100 + 1);
            r.uploadDate = may ? "910512" : "910101";
            auto b = r.encode();
            bytes.insert(bytes.end(), b.begin(), b.end());
        }
        master_.assign(bytes.begin(), bytes.end());
        std::string list;
        std::mt19937 random(7);
        for (int k = 0; k < 10000; ++k) {
            char name[32];
            // 2,000 files at most, spread over the master file: the file table holds 2,800.
            std::snprintf(name, sizeof name, "F%07ld.ZIP", static_cast<long>(random() % 2000) * (records / 2000));
            std::string line = std::string(k % 100 == 0 ? "(U)" : "(D)") + ",FIRST LAST ,03-15-1991,14:22," + name +
                               " ,y, 0 , 227";
            line.resize(64, ' ');
            list += line + "\r\n";
        }
        writeAll(dir_ + "/download.txt", list);
        writeAll(dir_ + "/korva.cfg", "Bench BBS\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
    }

    void reset() {
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n == "korva.cfg" || n == "download.txt" || n.starts_with("keys.")) continue;
            fs::remove_all(e.path());
        }
        writeAll(dir_ + "/dlmast.mas", master_);
    }

    std::string masterNow() const { return readAll(dir_ + "/dlmast.mas"); }

    bool temporaryLeft() const {
        for (const auto& e : fs::directory_iterator(dir_)) {
            const std::string n = e.path().filename().string();
            if (n.front() == '.' && n.ends_with(".new")) return true;
        }
        return false;
    }

    int runOnce(const Scenario& s) { return finish(start(s.program, dir_, keysFile(s))); }

    std::string keysFile(const Scenario& s) {
        const std::string path = dir_ + "/keys." + s.name;
        if (!fs::exists(path)) writeAll(path, s.keys);
        return path;
    }

    void measure(const Scenario& s, int rounds) {
        // The master file after 0, 1 and 2 undisturbed runs, and how long one run takes.
        reset();
        std::vector<std::string> states{masterNow()};
        double seconds = 0;
        for (int k = 1; k <= 2; ++k) {
            const auto t0 = Clock::now();
            if (runOnce(s) != 0) {
                std::fprintf(stderr, "%s: an undisturbed run failed\n", s.name);
                std::exit(1);
            }
            if (k == 1) seconds = std::chrono::duration<double>(Clock::now() - t0).count();
            states.push_back(masterNow());
        }
        std::mt19937 random(20261222);
        std::uniform_real_distribution<double> moment(0.0, seconds);
        int killed = 0, leftOld = 0, leftNew = 0, losses = 0, strays = 0, completed = 0;
        for (int round = 0; round < rounds; ++round) {
            reset();
            const int signal = round % 2 == 0 ? SIGKILL : SIGTERM;
            const double after = moment(random);
            const pid_t pid = start(s.program, dir_, keysFile(s));
            std::this_thread::sleep_for(std::chrono::duration<double>(after));
            kill(pid, signal);
            const int code = finish(pid);
            if (code == 0) ++completed;
            else ++killed;
            const std::string now = masterNow();
            int k = now == states[0] ? 0 : now == states[1] ? 1 : -1;
            if (k < 0) {
                ++losses;
                std::printf("  LOSS: round %d, signal %d after %.3f s: the master file is neither old nor new\n", round,
                            signal, after);
                continue;
            }
            (k == 0 ? leftOld : leftNew) += code != 0;
            if (runOnce(s) != 0 || masterNow() != states[static_cast<std::size_t>(k + 1)]) {
                ++losses;
                std::printf("  LOSS: round %d, the ordinary run after the kill did not give the next master file\n",
                            round);
            }
            if (temporaryLeft()) ++strays;
        }
        std::printf("%s, %zu records, an undisturbed run %.3f s, %d rounds:\n", s.name, master_.size() / 22, seconds,
                    rounds);
        std::printf("  killed %d (master file left old %d, new %d), finished before the signal %d\n", killed, leftOld,
                    leftNew, completed);
        std::printf("  records lost: %d rounds; temporary files left after the next run: %d\n", losses, strays);
    }

private:
    std::string dir_;
    std::string master_;
};

}  // namespace

int main(int argc, char** argv) {
    const long records = argc > 1 ? std::atol(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 40;
    char tmpl[] = "/tmp/korva-kill-bench-XXXXXX";
    if (!mkdtemp(tmpl)) return 2;
    Bench bench(tmpl, records);
    // report: title pause, menu 5, the month, a key for every page pause, then quit.
    const Scenario scenarios[] = {
        {"bulletin default run", argc > 4 ? argv[3] : KORVA_BULLETIN_BINARY, ""},
        {"report delete step", argc > 4 ? argv[4] : KORVA_REPORT_BINARY,
         " 505\r" + std::string(static_cast<std::size_t>(records / 10 / 57 + 10), ' ') + "q"},
    };
    for (const auto& s : scenarios) bench.measure(s, rounds);
    fs::remove_all(tmpl);
    return 0;
}
