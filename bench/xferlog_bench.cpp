// The xferlog line parser and list-line writer alone, against the reference implementation that
// takes a line apart word by word: both run over the same lines in memory, taking turns, and the
// medians of their times per line are printed with their ratio.  The lines are an xferlog named
// on the command line, or generated (a year of transfers as korva_bench writes them, with users
// and paths of varied lengths).
//
//   xferlog_bench [lines] [XFERLOG] [--rounds R]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "bench_support.hpp"
#include "common/download_list.hpp"
#include "common/xferlog.hpp"
#include "support/xferlog_reference.hpp"

namespace {

// The engine has a fixed seed, so repeated runs of one build measure the same lines. Weekday,
// month and day are drawn independently and need not form a real date; days stop at 28, which
// every month has.
std::string generated(long lines) {
    static const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const kUsers[] = {"ellen", "tobias", "greta", "samuel", "maude", "ned", "guest@example.org"};
    static const char* const kDirs[] = {"/pub/files", "/pub", "/srv/ftp/incoming/2026", "/f"};
    std::mt19937 engine(1993);
    auto rng = [&engine] { return static_cast<unsigned>(engine()); };
    std::string out;
    char line[256];
    for (long k = 0; k < lines; ++k) {
        const unsigned day = rng() % 28 + 1, s = rng() % 86400;
        // Splits s, the second of the day, into a clock time: 3725 becomes 01:02:05. snprintf
        // returns the length the line needs, not what it stored, and that many bytes are appended,
        // so a longer format or name must still fit the buffer. The compiler chooses the order of
        // the rng calls, so another one may generate other lines.
        const int n = std::snprintf(
            line, sizeof line,
            "%s %s %2u %02u:%02u:%02u 2026 %u harbour.example %u %s/F%04u.ZIP b _ %c %c %s ftp 0 * %c\n",
            kWeekdays[rng() % 7], kMonths[rng() % 12], day, s / 3600, s / 60 % 60, s % 60, rng() % 30, rng() % 900000,
            kDirs[rng() % 4], rng() % 2800, rng() % 4 == 0 ? 'i' : 'o', rng() % 7 == 6 ? 'a' : 'r', kUsers[rng() % 7],
            rng() % 20 == 0 ? 'i' : 'c');
        out.append(line, static_cast<std::size_t>(n));
    }
    return out;
}

// The views point into text, which must outlive them unchanged. Empty lines are kept, a final
// newline adds no line, and a last line without one still counts: "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> linesOf(const std::string& text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        lines.emplace_back(text.data() + at, end - at);
        at = end + 1;
    }
    return lines;
}

// Every line parsed, every counted transfer's list line written; returns a sum of what came out.
template <class Parse, class Write>
std::uint64_t pass(const std::vector<std::string_view>& lines, Parse parse, Write write) {
    // The sum uses the results, so the optimiser cannot drop the work being timed, and lets main
    // compare the two implementations.
    std::uint64_t sum = 0;
    char out[korva::kListLineLength];
    for (const std::string_view line : lines) {
        korva::XferTransfer t;
        const korva::XferLine verdict = parse(line, t);
        sum += static_cast<std::uint64_t>(verdict);
        // Nothing is written for these lines, so out may be uninitialised or hold an earlier line
        // and must not reach the sum.
        if (verdict != korva::XferLine::Transfer || t.kind == korva::XferTransfer::Kind::Deleted) continue;
        sum += static_cast<std::uint64_t>(write(t, out));
        sum += t.day + static_cast<std::uint64_t>(t.bytes) + static_cast<unsigned char>(out[40]);
    }
    return sum;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::parseOptions(argc, argv, 1000000, "xferlog_bench [lines] [XFERLOG] [--rounds R]");
    std::string text;
    if (!o.more.empty()) {
        std::ifstream in(o.more[0], std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        text = s.str();
    } else {
        text = generated(o.size);
    }
    const std::vector<std::string_view> lines = linesOf(text);
    using Clock = std::chrono::steady_clock;
    auto timed = [&](auto parse, auto write, std::uint64_t& sum) {
        const auto start = Clock::now();
        sum = pass(lines, parse, write);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    auto parseNew = [](std::string_view l, korva::XferTransfer& t) { return korva::parseXferLine(l, t); };
    auto parseRef = [](std::string_view l, korva::XferTransfer& t) { return korva::reference::parseXferLine(l, t); };
    auto writeNew = [](const korva::XferTransfer& t, char* out) { return korva::writeXferListLine(t, out); };
    // The reference writer takes separate fields, so the date and time texts are made here and
    // their cost falls within its measured time.
    auto writeRef = [](const korva::XferTransfer& t, char* out) {
        return korva::reference::writeXferListLine(t.kind == korva::XferTransfer::Kind::Upload, t.user, t.dateText(),
                                                   t.timeText(), t.baseName, out);
    };
    std::vector<double> fresh, reference, ratio;
    std::uint64_t a = 0, b = 0;
    for (int k = 0; k <= o.rounds; ++k) {  // the first round untimed
        double x, y;
        // The two swap places each round so that neither always runs on caches the other has just
        // filled; x is the new code's time in both branches.
        if (k % 2 == 0) x = timed(parseNew, writeNew, a), y = timed(parseRef, writeRef, b);
        else y = timed(parseRef, writeRef, b), x = timed(parseNew, writeNew, a);
        if (a != b) {
            std::fprintf(stderr, "xferlog_bench: the parsers disagree\n");
            return 1;
        }
        if (k == 0) continue;
        fresh.push_back(x);
        reference.push_back(y);
        // Paired within the round: the printed ratio is the median of these, not the quotient of
        // the two medians, and below 1 the new code is faster.
        ratio.push_back(x / y);
    }
    // Turns seconds per pass into nanoseconds per line: with 1000000 lines the factor is 1000, so
    // 0.05 s prints as 50.0.
    const double perLine = 1e9 / static_cast<double>(lines.size());
    std::printf("xferlog parse + list line, %zu lines: %.1f ns/line | reference %.1f ns/line | ratio %.2f\n",
                lines.size(), bench::median(fresh) * perLine, bench::median(reference) * perLine, bench::median(ratio));
    return 0;
}
