// logconv over a generated callers log of 1,000,000 lines, run headless with its two answers on
// standard input, against `cp` of the log to a new file (reading the log and writing a file is
// the floor of any converter) and, for reference, `wc -l` on the log, side by side in the same
// run.  Prints the median times and ratios and logconv's peak memory, also for a log ten times
// shorter, to show that the memory does not grow with the log.  Given the path of another
// logconv (an older build), it measures that one against `cp` in the same way, in the same run,
// and the two against each other.
//
//   logconv_bench [lines] [other-logconv] [--rounds R]       (default 1,000,000 lines, 7 rounds)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "bench/bench_support.hpp"

namespace {

// A callers log as a board writes it: for each call a separator, the date line, a few lines of
// call details, up to four transfers (now and then an aborted one) and the log-off line.
// Returns the number of transfers that logconv is to list.
long writeLog(const std::string& path, long lines) {
    static const char* const kCallers[] = {"ELLEN MARSH",
                                           "TOBIAS FENWICK",
                                           "GRETA OLSEN",
                                           "SAMUEL PIKE",
                                           "MAUDE CALLOWAY",
                                           "NED ABERCROMBIE",
                                           "ALEXANDRA-KATHERINA BARTHOLOMEW"};
    static const char* const kFiles[] = {"TIDECHRT.ZIP", "KNOTS21.ZIP", "HARBRMAP.ZIP", "FOGHORN.ZIP",
                                         "GALLEY2.ZIP",  "LOBSTER.ARC", "NAVCALC.ZIP",  "STARMAP.ZIP"};
    std::mt19937 engine(1991);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    bench::FileOut out(path);
    long written = 0, listed = 0;
    char line[128];
    // Adds the line unless the log is full; true when it was added.
    auto add = [&](int n) {
        if (written >= lines) return false;
        out.write(std::string_view(line, static_cast<std::size_t>(n)));
        out.write("\r\n");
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
    out.close();
    return listed;
}

struct Figures {
    bench::Comparison cp, wc;
    // With another logconv: that one against cp, and this one against that one.
    bench::Comparison otherCp, againstOther;
};

// Each run creates its file anew, as a first run in a fresh copy of the board does: the removal
// of the previous run's file is not what is measured.
bench::Side logconvSide(const bench::WorkDir& dir, const std::string& binary) {
    return {"logconv", [&dir, binary] { return bench::runIn(dir.path(), {binary}, {.in = "answers"}); },
            [&dir] { bench::removeFile(dir / "download.txt"); }};
}

void checkList(const bench::WorkDir& dir, long listed) {
    struct stat st {};
    if (stat((dir / "download.txt").c_str(), &st) != 0 || st.st_size != listed * 66) {
        std::fprintf(stderr, "logconv_bench: the download list does not hold the %ld expected lines\n", listed);
        std::exit(1);
    }
}

Figures measure(const bench::WorkDir& dir, long lines, int rounds, const std::string& other) {
    const long listed = writeLog(dir / "callers.log", lines);
    bench::writeFile(dir / "answers", "callers.log\rdownload.txt\r");
    const bench::Side logconv = logconvSide(dir, KORVA_LOGCONV_BINARY);
    const bench::Side cp{"cp",
                         [&dir] {
                             return bench::runIn(dir.path(), {"cp", "callers.log", "copy.log"});
                         },
                         [&dir] { bench::removeFile(dir / "copy.log"); }};
    const bench::Side wc{"wc -l", [&dir] { return bench::runIn(dir.path(), {"wc", "-l", "callers.log"}); }};
    Figures f{bench::compare(logconv, cp, rounds), bench::compare(logconv, wc, rounds), {}, {}};
    checkList(dir, listed);
    if (!other.empty()) {
        const bench::Side older = logconvSide(dir, other);
        f.otherCp = bench::compare(older, cp, rounds);
        f.againstOther = bench::compare(logconv, older, rounds);
        checkList(dir, listed);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::parseOptions(argc, argv, 1000000,
                                                 "logconv_bench [lines] [other-logconv] [--rounds R]");
    const std::string other = o.more.empty() ? "" : o.more[0];
    const bench::WorkDir dir("korva-logconv-bench");
    const long smallLines = std::max(1L, o.size / 10);
    const Figures small = measure(dir, smallLines, std::max(1, o.rounds / 2), "");
    const Figures big = measure(dir, o.size, o.rounds, other);

    const std::string what = "logconv, " + std::to_string(o.size) + "-line log";
    bench::report(what, "cp of the log", big.cp, 1.5);
    bench::report(what, "wc -l", big.wc);
    if (!other.empty()) {
        bench::report("other logconv, same log", "cp of the log", big.otherCp, 1.5);
        bench::report(what, "other logconv", big.againstOther);
    }
    bench::reportPeaks("lines", smallLines, std::max(small.cp.peakKb, small.wc.peakKb), o.size,
                       std::max(big.cp.peakKb, big.wc.peakKb));
    return 0;
}
