// Times the bulletin generator's default run and its /S run (list in, master file merged,
// bulletin out) on a download list like a real board's: names drawn evenly from 2,800 files,
// one line in twenty an upload, with a master file of the same 2,800 files, against `wc -l` on
// the same list, side by side in the same run.  Prints the median times and ratios and the
// generator's peak memory, also for a list ten times shorter, to show that the memory does not
// grow with the list.  With the path of another bulletin binary (an older build, say), it times
// both default runs on the same inputs instead, taking turns (a third argument: how many turns
// each, 21 by default), and prints their medians and ratio.
//
//   bulletin_bench [lines] [--rounds R]       (default 1,000,000 lines, 7 rounds)
//   bulletin_bench lines OTHER [turns]
#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/bench_support.hpp"
#include "common/master.hpp"

namespace {

constexpr int kFiles = 2800;

// 2,800 different file names of 4 to 8 letters and digits and an extension, as a file area
// holds them, in name order.
std::vector<std::string> fileNames() {
    static const char* const kExtensions[] = {".ZIP", ".ARC", ".LZH", ".EXE", ".TXT", ".GIF"};
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::mt19937 engine(2800);
    std::set<std::string> names;
    while (names.size() < kFiles) {
        std::string name;
        for (unsigned n = 4 + engine() % 5; n > 0; --n) name += kChars[engine() % 36];
        name += kExtensions[engine() % 6];
        names.insert(name);
    }
    return {names.begin(), names.end()};
}

void writeInputs(const bench::WorkDir& dir, const std::vector<std::string>& names, long lines) {
    bench::writeFile(dir / "korva.cfg", "Bench BBS\r\ndlmast.mas\r\ndl.txt\r\nbulletin.ans\r\n0\r\n");

    static const char* const kCallers[] = {"ELLEN MARSH ", "TOBIAS FENWICK ", "GRETA OLSEN ", "SAMUEL PIKE "};
    std::mt19937 engine(1991);
    std::uniform_int_distribution<int> pick(0, kFiles - 1);
    bench::FileOut list(dir / "dl.txt");
    std::string line;
    for (long k = 0; k < lines; ++k) {
        const bool upload = engine() % 20 == 0;
        std::string name = names[static_cast<std::size_t>(pick(engine))];
        if (name.size() < 12) name += ' ';  // the blank that ended the name in the callers log
        line = upload ? "(U)," : "(D),";
        line += kCallers[k % 4];
        line += ",03-15-1991,14:22," + name + ",y, 0 , 227";
        line.resize(64, ' ');
        line += "\r\n";
        list.write(line);
    }
    list.close();

    // The master file holds every name, padded to 12 as the list yields it, in name order.
    korva::MasterFile master;
    master.create(dir / "dlmast.orig");
    for (int k = 0; k < kFiles; ++k) {
        korva::MasterRecord r;
        std::string name = names[static_cast<std::size_t>(k)];
        name.resize(12, ' ');
        r.fileName = name;
        r.downloads = static_cast<std::int16_t>(k % 100);
        r.uploadDate = "900101";
        master.write(r);
    }
    master.close();
}

struct Figures {
    bench::Comparison byDefault, slashS;
};

Figures measure(const bench::WorkDir& dir, int rounds) {
    // Each run merges into the master file: every one starts from the same master file.
    auto restore = [&dir] { bench::copyFile(dir / "dlmast.orig", dir / "dlmast.mas"); };
    const bench::Side wc{"wc -l", [&dir] { return bench::runIn(dir.path(), {"wc", "-l", "dl.txt"}); }};
    const bench::Side plain{"bulletin", [&dir] { return bench::runIn(dir.path(), {KORVA_BULLETIN_BINARY}); }, restore};
    const bench::Side slashS{"bulletin /S",
                             [&dir] {
                                 return bench::runIn(dir.path(), {KORVA_BULLETIN_BINARY, "/S"});
                             },
                             restore};
    return {bench::compare(plain, wc, rounds), bench::compare(slashS, wc, rounds)};
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::parseOptions(argc, argv, 1000000, "bulletin_bench [lines] [--rounds R]");
    const bench::WorkDir dir("korva-bulletin-bench");
    const std::vector<std::string> names = fileNames();

    if (!o.more.empty()) {
        const std::string other = std::filesystem::absolute(o.more[0]).string();
        const int turns = o.more.size() > 1 ? std::max(1, std::atoi(o.more[1].c_str())) : 21;
        writeInputs(dir, names, o.size);
        auto restore = [&dir] { bench::copyFile(dir / "dlmast.orig", dir / "dlmast.mas"); };
        const bench::Side mine{"this build", [&dir] { return bench::runIn(dir.path(), {KORVA_BULLETIN_BINARY}); },
                               restore};
        const bench::Side theirs{other, [&dir, &other] { return bench::runIn(dir.path(), {other}); }, restore};
        const bench::Comparison c = bench::compare(mine, theirs, turns);
        std::printf("bulletin default run, %ld lines, median of %d turns each:\n", o.size, turns);
        std::printf("  this build: %.3f s\n  %s: %.3f s\n  ratio: %.3f\n", c.program, other.c_str(), c.floor, c.ratio);
        return 0;
    }

    writeInputs(dir, names, std::max(1L, o.size / 10));
    const Figures small = measure(dir, std::max(1, o.rounds / 2));
    writeInputs(dir, names, o.size);
    const Figures big = measure(dir, o.rounds);

    const std::string lines = std::to_string(o.size) + " lines";
    bench::report("bulletin, " + lines, "wc -l", big.byDefault, 3.0);
    bench::report("bulletin /S, " + lines, "wc -l", big.slashS, 3.5);
    bench::reportPeaks("lines", std::max(1L, o.size / 10), std::max(small.byDefault.peakKb, small.slashS.peakKb),
                       o.size, std::max(big.byDefault.peakKb, big.slashS.peakKb));
    return 0;
}
