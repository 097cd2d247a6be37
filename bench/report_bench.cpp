// report's work on large master files, run headless with its keys on standard input, against
// the commands that set its floor, side by side in the same run: the never-downloaded listing to
// the printer and the name search that matches every record, to the printer, against `cat` of
// the master file into a new file; the delete step (the backup and the master file written
// anew, flushed to disk) against a copy of the master file flushed to disk (`dd conv=fsync`,
// its floor) and, for reference, against `cp`.  Master files of 2,800 and of 1,000,000 records; prints
// the median times and ratios and report's peak memory at both sizes.
//
//   report_bench [records] [--rounds R]      (default 1,000,000 records, 7 rounds)
#include <algorithm>
#include <cstdio>
#include <string>

#include "bench/bench_support.hpp"
#include "common/master.hpp"

namespace {

// Records of the month the delete step is asked for: never downloaded, spread over the file.
constexpr long kDeleted = 50;

// A master file of `records` different names in name order: one in seven never downloaded,
// dates over eleven months of several years, and kDeleted never-downloaded records of December
// among them, which the delete step removes.  Returns the number of never-downloaded records.
long writeMaster(const std::string& path, long records) {
    korva::MasterFile master;
    master.create(path);
    const long every = std::max(1L, records / kDeleted);
    long never = 0;
    for (long k = 0; k < records; ++k) {
        char name[32], date[32];
        std::snprintf(name, sizeof name, "F%07ld.ZIP", k);
        const bool deleted = k % every == every / 2;
        std::snprintf(date, sizeof date, "9%ld%02ld%02ld", k % 10, deleted ? 12 : 1 + k % 11, 1 + k % 28);
        korva::MasterRecord r;
        r.fileName = name;
        r.downloads = static_cast<std::int16_t>(deleted ? 0 : k % 7);
        r.uploadDate = date;
        master.write(r);
        never += r.downloads == 0;
    }
    master.close();
    return never;
}

// Whether the printer file ends its listing with this total.
bool printedTotal(const std::string& path, long total) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::string tail(64, '\0');
    std::fseek(f, -64, SEEK_END);
    tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    std::fclose(f);
    return tail.find("Total records   " + std::to_string(total) + "\r\n\f") != std::string::npos;
}

struct Figures {
    bench::Comparison neverDownloaded, search, remove, removeDurable;
};

Figures measure(const bench::WorkDir& dir, long records, int rounds) {
    const long never = writeMaster(dir / "dlmast.orig", records);
    bench::copyFile(dir / "dlmast.orig", dir / "dlmast.mas");
    bench::writeFile(dir / "korva.cfg", "Bench BBS\r\ndlmast.mas\r\ndl.txt\r\nbulletin.ans\r\n0\r\n");
    // Keys: any key past the title screen, the menu choice, the destination and the answers,
    // any key at the end of the listing, Q.
    bench::writeFile(dir / "never", " 1P Q");
    bench::writeFile(dir / "search", " 6Pzip\r Q");
    bench::writeFile(dir / "delete", " 512\r Q");

    auto report = [&dir](const char* keys) {
        return [&dir, keys] { return bench::runIn(dir.path(), {KORVA_REPORT_BINARY}, {.in = keys}); };
    };
    // The printer is the file LPT1, appended to: each listing starts without it.
    auto noPrinter = [&dir] { bench::removeFile(dir / "LPT1"); };
    // Each delete run starts from the same master file.
    auto restore = [&dir] {
        bench::copyFile(dir / "dlmast.orig", dir / "dlmast.mas");
        bench::removeFile(dir / "dlmast.bac");
    };
    const bench::Side cat{"cat",
                          [&dir] {
                              return bench::runIn(dir.path(), {"cat", "dlmast.mas"}, {.out = "cat.out"});
                          },
                          [&dir] { bench::removeFile(dir / "cat.out"); }};
    const bench::Side cp{"cp",
                         [&dir] {
                             return bench::runIn(dir.path(), {"cp", "dlmast.mas", "copy.mas"});
                         },
                         [&dir] { bench::removeFile(dir / "copy.mas"); }};
    Figures f;
    f.neverDownloaded = bench::compare({"report", report("never"), noPrinter}, cat, rounds);
    const bool neverListed = printedTotal(dir / "LPT1", never);
    f.search = bench::compare({"report", report("search"), noPrinter}, cat, rounds);
    if (!neverListed || !printedTotal(dir / "LPT1", records)) {
        std::fprintf(stderr, "report_bench: a listing did not print the expected total\n");
        std::exit(1);
    }
    f.remove = bench::compare({"report", report("delete"), restore}, cp, rounds);
    // For reference, the floor of a master file that must be on disk before it replaces the old
    // one: the same bytes copied and flushed, which `cp` does not wait for.
    const bench::Side durableCopy{"dd conv=fsync",
                                  [&dir] {
                                      return bench::runIn(dir.path(), {"dd", "if=dlmast.mas", "of=copy.mas", "bs=1M",
                                                                       "conv=fsync", "status=none"});
                                  },
                                  [&dir] { bench::removeFile(dir / "copy.mas"); }};
    f.removeDurable = bench::compare({"report", report("delete"), restore}, durableCopy, rounds);

    // The delete step removed exactly the December records.
    const auto size = std::filesystem::file_size(dir / "dlmast.mas");
    const long expected = records - std::min(records, kDeleted);
    if (size != static_cast<std::uintmax_t>(expected) * korva::kMasterRecordSize) {
        std::fprintf(stderr, "report_bench: the master file holds %ju bytes, not %ld records\n", size, expected);
        std::exit(1);
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const bench::Options o = bench::parseOptions(argc, argv, 1000000, "report_bench [records] [--rounds R]");
    const bench::WorkDir dir("korva-report-bench");
    const long smallRecords = std::min(2800L, o.size);
    const Figures small = measure(dir, smallRecords, o.rounds);
    const Figures big = measure(dir, o.size, o.rounds);

    for (const auto& [records, f] : {std::pair{smallRecords, small}, std::pair{o.size, big}}) {
        const std::string of = ", " + std::to_string(records) + " records";
        bench::report("never downloaded to printer" + of, "cat", f.neverDownloaded, 4.0);
        bench::report("name search, all, to printer" + of, "cat", f.search, 8.0);
        bench::report("delete step" + of, "cp", f.remove);
        bench::report("delete step" + of, "dd conv=fsync", f.removeDurable, 1.25);
    }
    auto peak = [](const Figures& f) {
        return std::max({f.neverDownloaded.peakKb, f.search.peakKb, f.remove.peakKb, f.removeDurable.peakKb});
    };
    bench::reportPeaks("records", smallRecords, peak(small), o.size, peak(big));
    return 0;
}
