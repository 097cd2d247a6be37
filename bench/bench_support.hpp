// What the benchmarks share: running a program as a whole process in a working directory with
// its standard streams redirected, its time and peak memory, and the side-by-side comparison of
// a program with the command that sets its floor, the two taking turns so that a busy stretch of
// the (shared) machine falls on both alike.  The figures printed are medians.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Run {
    double seconds = 0;
    long peakKb = 0;  // the child's largest resident set
};

// Where a child's standard streams come from and go to; an empty name is /dev/null.  Names are
// relative to the working directory of the run.
struct Streams {
    std::string in = {}, out = {}, err = {};
};

// Runs argv (argv[0] looked up on PATH unless it holds a slash) in `dir`; a run that fails or
// exits with a status other than 0 ends the benchmark.  The child is forked, not spawned on the
// benchmark's memory: the peak the system reports for it then starts from the benchmark's
// current size (a few MB, as the inputs are written out in pieces), not from its largest.
inline Run runIn(const std::string& dir, const std::vector<std::string>& argv, const Streams& streams = {}) {
    auto path = [&dir](const std::string& name) { return name.empty() ? std::string("/dev/null") : dir + "/" + name; };
    const std::string in = path(streams.in), out = path(streams.out), err = path(streams.err);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fds[3] = {open(in.c_str(), O_RDONLY), open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int k = 0; k < 3; ++k)
            if (fds[k] < 0 || dup2(fds[k], k) < 0) _exit(126);
        if (chdir(dir.c_str()) != 0) _exit(126);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (pid > 0) wait4(pid, &status, 0, &usage);
    const auto stop = std::chrono::steady_clock::now();
    if (pid < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "benchmark: %s failed (status %d)\n", argv[0].c_str(), status);
        std::exit(1);
    }
    return {std::chrono::duration<double>(stop - start).count(), usage.ru_maxrss};
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// One side of a comparison: how to run it, and what to do (untimed) before each run, such as
// removing the output of the run before or restoring a file the run changes.
struct Side {
    std::string name;
    std::function<Run()> run;
    std::function<void()> prepare = [] {};
};

struct Comparison {
    double program = 0, floor = 0, ratio = 0;  // medians: seconds, seconds, paired ratios
    long peakKb = 0;                           // the program's largest peak over its runs
};

// Prepares a side for a timed run.  Every run starts with nothing dirty on disk: a run that
// syncs its files would otherwise also pay for writing out what the run before it left unwritten.
inline void ready(const Side& side) {
    side.prepare();
    ::sync();
}

// One untimed run of each (the inputs into the page cache), then `rounds` timed pairs in turns,
// the two sides taking turns at going first.
inline Comparison compare(const Side& program, const Side& floor, int rounds) {
    program.prepare();
    program.run();
    floor.prepare();
    floor.run();
    std::vector<double> p, f, r;
    Comparison c;
    for (int k = 0; k < rounds; ++k) {
        Run a, b;
        if (k % 2 == 0) {
            ready(program), a = program.run();
            ready(floor), b = floor.run();
        } else {
            ready(floor), b = floor.run();
            ready(program), a = program.run();
        }
        p.push_back(a.seconds);
        f.push_back(b.seconds);
        r.push_back(a.seconds / b.seconds);
        c.peakKb = std::max(c.peakKb, a.peakKb);
    }
    c.program = median(p);
    c.floor = median(f);
    c.ratio = median(r);
    return c;
}

// One line: what was run, the two median times, the median ratio against the limit kept (none when
// `limit` is 0: a figure for reference) and the program's peak memory.
inline void report(const std::string& what, const std::string& floorName, const Comparison& c, double limit = 0) {
    char kept[48] = "(for reference)";
    if (limit > 0) std::snprintf(kept, sizeof kept, "(limit %g) %s", limit, c.ratio <= limit ? "ok" : "OVER");
    std::printf("%-44s %8.1f ms | %-14s %8.1f ms | ratio %6.2f %-20s | peak %.2f MB\n", what.c_str(), c.program * 1e3,
                floorName.c_str(), c.floor * 1e3, c.ratio, kept, static_cast<double>(c.peakKb) / 1024.0);
}

// The peak memory line: the largest peak at a small and at a large input.
inline void reportPeaks(const std::string& unit, long smallSize, long smallKb, long bigSize, long bigKb) {
    std::printf("peak memory: %.2f MB at %ld %s, %.2f MB at %ld %s (limit 8 MB, flat) %s\n",
                static_cast<double>(smallKb) / 1024.0, smallSize, unit.c_str(), static_cast<double>(bigKb) / 1024.0,
                bigSize, unit.c_str(), std::max(smallKb, bigKb) < 8 * 1024 ? "ok" : "OVER");
}

// Command line of every benchmark: [size] [more...] [--rounds R]; the size is the benchmark's
// own unit (lines or records); what follows it is the benchmark's own.
struct Options {
    long size;
    int rounds;
    std::vector<std::string> more;
};

inline Options parseOptions(int argc, char** argv, long defaultSize, const char* usage) {
    Options o{defaultSize, 7, {}};
    bool sized = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) o.rounds = std::max(1, std::atoi(argv[++i]));
        else if (!sized && !a.empty() && a[0] != '-') o.size = std::max(1L, std::atol(a.c_str())), sized = true;
        else if (sized && !a.empty() && a[0] != '-') o.more.push_back(a);
        else {
            std::fprintf(stderr, "usage: %s\n", usage);
            std::exit(2);
        }
    }
    return o;
}

// A fresh temporary directory, removed when the benchmark ends.
class WorkDir {
public:
    explicit WorkDir(const char* name) {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/" + name + "-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::exit(1);
        }
        path_ = pattern;
    }
    ~WorkDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    WorkDir(const WorkDir&) = delete;
    WorkDir& operator=(const WorkDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

inline void removeFile(const std::string& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
}

inline void copyFile(const std::string& from, const std::string& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// A file written piece by piece, so that the benchmark stays small while it makes large inputs.
class FileOut {
public:
    explicit FileOut(const std::string& path) : path_(path), f_(std::fopen(path.c_str(), "wb")) {
        if (!f_) fail();
        buf_.reserve(kPiece + 256);
    }
    ~FileOut() { close(); }
    FileOut(const FileOut&) = delete;
    FileOut& operator=(const FileOut&) = delete;
    void write(std::string_view bytes) {
        buf_.append(bytes);
        if (buf_.size() >= kPiece) send();
    }
    void close() {
        if (!f_) return;
        send();
        if (std::fclose(f_) != 0) fail();
        f_ = nullptr;
    }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    void send() {
        if (std::fwrite(buf_.data(), 1, buf_.size(), f_) != buf_.size()) fail();
        buf_.clear();
    }
    [[noreturn]] void fail() {
        std::perror(path_.c_str());
        std::exit(1);
    }
    std::string path_;
    std::FILE* f_;
    std::string buf_;
};

inline void writeFile(const std::string& path, const std::string& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::exit(1);
    }
}

}  // namespace bench
