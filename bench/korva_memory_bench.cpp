// korva nightly's peak memory (whole processes, the largest resident set the system reports):
//   a night of N callers-log lines (1,000,000 by default), a night of N xferlog lines, and a log
//   whose last 300 MB hold no line end, on its first night (scanned once) and on the next night
//   after 1 MB more of that tail (only the new bytes scanned).
// Prints each peak, its time, and the limit korva keeps to (64 MB for any log).
//
//   korva_memory_bench [lines] [--rounds R] [tail MB]    (the tail: 300 MB per million lines)
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "bench_support.hpp"

namespace {

constexpr double kLimitMb = 64;

// A callers log of `lines` lines: calls of a few lines each, over a year, 2,800 names.
void writeCallersLog(const std::string& path, long lines) {
    std::mt19937 rng(5);
    std::string out;
    out.reserve(1 << 22);
    FILE* f = std::fopen(path.c_str(), "wb");
    for (long n = 0; n < lines;) {
        char line[128];
        const unsigned month = 1 + rng() % 12, day = 1 + rng() % 28;
        out += std::string(65, '*') + "\r\n";
        std::snprintf(line, sizeof line,
                      "%02u-%02u-26  %02u:%02u   ELLEN MARSH          Millbrook, ME       2400 baud\r\n", month, day,
                      static_cast<unsigned>(rng() % 24), static_cast<unsigned>(rng() % 60));
        out += line;
        n += 2;
        for (unsigned t = 1 + rng() % 4; t > 0 && n < lines; --t, ++n) {
            std::snprintf(line, sizeof line, "      (D) F%04u.ZIP  4096 bytes\r\n",
                          static_cast<unsigned>(rng() % 2800));
            out += line;
        }
        if (out.size() > (1u << 22)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void writeXferlog(const std::string& path, long lines) {
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::mt19937 rng(6);
    std::string out;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (long n = 0; n < lines; ++n) {
        char line[192];
        std::snprintf(
            line, sizeof line,
            "Mon %s %2u 12:00:00 2026 3 ftp.example.net 4096 /pub/misc/file-%04u.dat b _ o r ellen ftp 0 * c\n",
            kMonths[rng() % 12], 1 + static_cast<unsigned>(rng() % 28), static_cast<unsigned>(rng() % 2800));
        out += line;
        if (out.size() > (1u << 22)) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
}

void appendBytes(const std::string& path, char c, long count) {
    FILE* f = std::fopen(path.c_str(), "ab");
    const std::string block(1 << 20, c);
    for (long left = count; left > 0; left -= static_cast<long>(block.size()))
        std::fwrite(block.data(), 1, static_cast<std::size_t>(std::min<long>(left, static_cast<long>(block.size()))),
                    f);
    std::fclose(f);
}

void board(const bench::WorkDir& dir) {
    bench::writeFile(dir / "korva.cfg", "Bench Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
}

struct Peak {
    double seconds = 0;
    long kb = 0;
};

Peak night(const bench::WorkDir& dir, const std::vector<std::string>& logs, int rounds, bool fresh) {
    Peak best{};
    for (int r = 0; r < rounds; ++r) {
        if (fresh) {
            for (const char* f : {"korva.db", "korva.db-wal", "korva.db-shm", "dlmast.mas"}) bench::removeFile(dir / f);
            std::filesystem::remove_all(dir / "backups");
        }
        std::vector<std::string> argv{KORVA_KORVA_BINARY, "nightly"};
        argv.insert(argv.end(), logs.begin(), logs.end());
        const bench::Run run = bench::runIn(dir.path(), argv);
        if (r == 0 || run.seconds < best.seconds) best.seconds = run.seconds;
        best.kb = std::max(best.kb, run.peakKb);
    }
    return best;
}

void report(const char* what, const Peak& p) {
    const double mb = static_cast<double>(p.kb) / 1024.0;
    std::printf("%-44s peak %7.1f MB  (limit %.0f MB: %s)  %.2f s\n", what, mb, kLimitMb,
                mb <= kLimitMb ? "kept" : "NOT kept", p.seconds);
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::parseOptions(argc, argv, 1'000'000,
                                                 "korva_memory_bench [lines] [--rounds R] [tail MB]");
    // The tail is 300 MB for a million lines, in proportion for a shorter run.
    const long tailMb = o.more.empty() ? std::max(1L, 300 * o.size / 1'000'000)
                                       : std::max(1L, std::atol(o.more[0].c_str()));
    char label[96];
    {
        bench::WorkDir dir("korva-memory");
        board(dir);
        writeCallersLog(dir / "callers.log", o.size);
        std::snprintf(label, sizeof label, "first night, %ld callers-log lines", o.size);
        report(label, night(dir, {"--callers-log", "callers.log"}, o.rounds, true));
    }
    {
        bench::WorkDir dir("korva-memory");
        board(dir);
        writeXferlog(dir / "xferlog", o.size);
        std::snprintf(label, sizeof label, "first night, %ld xferlog lines", o.size);
        report(label, night(dir, {"--xferlog", "xferlog"}, o.rounds, true));
    }
    {
        bench::WorkDir dir("korva-memory");
        board(dir);
        writeCallersLog(dir / "callers.log", 1000);
        appendBytes(dir / "callers.log", 'x', tailMb << 20);
        std::snprintf(label, sizeof label, "first night, %ld MB unended tail", tailMb);
        report(label, night(dir, {"--callers-log", "callers.log"}, 1, true));
        appendBytes(dir / "callers.log", 'y', 1 << 20);
        std::snprintf(label, sizeof label, "next night, 1 MB more of that tail");
        report(label, night(dir, {"--callers-log", "callers.log"}, 1, false));
    }
    return 0;
}
