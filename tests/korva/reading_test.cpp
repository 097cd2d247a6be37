// How korva reads its logs: logs known by their bytes through rotation and compression, lines of
// any bytes and any length, an unended tail, a sparse file, fields the download list cannot
// carry, impossible dates.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

#include "korva/night/status.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;
using ReadingTest = BoardTest;

const std::string kWhen = "Mon Dec 21 22:10:05 2026";

KorvaRun nightly(std::vector<std::string> logs) {
    std::vector<std::string> args{"nightly"};
    args.insert(args.end(), logs.begin(), logs.end());
    return runKorva(args);
}

// The bytes a run says it read of `path`: the "(N bytes read)" of its line, or -1.
long bytesReadOf(const std::string& err, const std::string& path) {
    const std::regex line("read " + path + "( \\([a-z0-9]+\\))?: [^\n]*\\((\\d+) bytes read\\)");
    std::smatch m;
    return std::regex_search(err, m, line) ? std::stol(m[2]) : -1;
}

void appendFile(const std::string& path, const std::string& bytes) { writeFile(path, readFile(path) + bytes); }

void compress(const std::string& command, const std::string& plain, const std::string& name) {
    const std::string line = command + " < " + plain + " > " + name;
    ASSERT_EQ(std::system(line.c_str()), 0) << line;
}

TEST_F(ReadingTest, RotatedAndCompressedFilesAreFollowedAndNeverCountedTwice) {
    const std::string day1 = callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}});
    // A call whose date line is written before the rotation and whose transfers after it.
    const std::string callStart = callLog("12-20-26", "23:50", "TOBIAS FENWICK", {});
    const std::string afterRotation = "      (D) KNOTS21.ZIP  4096 bytes\r\n";
    writeFile("callers.log", day1);
    ASSERT_EQ(nightly({"--callers-log", "callers.log"}).status, 0);

    // More lines, then two rotations with compression (as logrotate's compress does), and
    // lines in the new log.
    appendFile("callers.log", callStart);
    compress("gzip -c", "callers.log", "callers.log.2.gz");
    fs::remove("callers.log");
    writeFile("callers.log.1", callLog("12-21-26", "08:00", "GRETA OLSEN", {{'D', "FOGHORN.ZIP"}}));
    writeFile("callers.log", afterRotation);
    // An old rotated file korva never read stays unread: it is older than what korva knows.
    writeFile("callers.log-old", callLog("12-01-26", "10:00", "SYSOP", {{'D', "ANCIENT.ZIP"}}));
    const auto old = fs::last_write_time("callers.log.2.gz") - std::chrono::hours(24);
    fs::last_write_time("callers.log-old", old);
    fs::last_write_time("callers.log.1", fs::last_write_time("callers.log.2.gz") + std::chrono::seconds(1));
    fs::last_write_time("callers.log", fs::last_write_time("callers.log.1") + std::chrono::seconds(1));
    const KorvaRun r = nightly({"--callers-log", "callers.log"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(),
              (std::map<std::string, int>{{"FOGHORN.ZIP", 1}, {"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_NE(r.all().find("read callers.log.2.gz (gzip): from byte " + std::to_string(day1.size())), std::string::npos)
        << r.all();
    EXPECT_NE(r.all().find("read callers.log-old: older than the logs read before; passed over"), std::string::npos)
        << r.all();
    // The transfer at the top of the new log belongs to the call begun in the rotated one...
    // and the call before it is GRETA's, in callers.log.1: the files are read oldest first.
    EXPECT_NE(readFile("download.txt").find("(D),GRETA OLSEN ,12-21-2026,08:00,KNOTS21.ZIP"), std::string::npos)
        << readFile("download.txt");

    // Named twice and with its rotated files, nothing new: nothing read twice.
    const KorvaRun again = nightly(
        {"--callers-log", "callers.log", "--callers-log", "callers.log.1", "--callers-log", "callers.log"});
    EXPECT_EQ(again.status, 0) << again.all();
    EXPECT_NE(again.all().find("nothing new"), std::string::npos) << again.all();

    // A backfill of a compressed copy of a log read before: nothing new either.
    compress("xz -c", "callers.log.1", "greta.xz");
    const KorvaRun backfill = runKorva({"backfill", "--callers-log", "greta.xz"});
    EXPECT_EQ(backfill.status, 0) << backfill.all();
    EXPECT_NE(backfill.all().find("nothing new"), std::string::npos) << backfill.all();
}

TEST_F(ReadingTest, BackfillReadsCompressedLogsAndNamesTheOnesItCannotRead) {
    writeFile("plain.log", callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}}) +
                               callLog("12-20-26", "22:05", "GRETA OLSEN", {{'D', "TIDECHRT.ZIP"}}));
    for (const char* command : {"gzip -c", "bzip2 -c", "zstd -q -c"}) {
        SCOPED_TRACE(command);
        fs::remove("korva.db");
        compress(command, "plain.log", "old.log.z");
        const KorvaRun r = runKorva({"backfill", "--callers-log", "old.log.z"});
        ASSERT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(2L, 0L));
        EXPECT_EQ(historyTotals()["KNOTS21.ZIP"], std::make_pair(1L, 0L));
    }
    // A truncated stream, and a compression that is not read: an error that names the file.
    const std::string gz = readFile("old.log.z");
    compress("gzip -c", "plain.log", "whole.gz");
    writeFile("cut.gz", readFile("whole.gz").substr(0, readFile("whole.gz").size() - 12));
    writeFile("other.lz4", std::string("\x04\x22\x4d\x18", 4) + std::string(100, 'x'));
    for (const char* name : {"cut.gz", "other.lz4"}) {
        SCOPED_TRACE(name);
        fs::remove("korva.db");
        const KorvaRun r = runKorva({"backfill", "--callers-log", name});
        EXPECT_EQ(r.status, cli::kDataError) << r.all();
        EXPECT_NE(r.all().find(std::string("korva: ") + name), std::string::npos) << r.all();
    }
}

TEST_F(ReadingTest, ByteTwentySixAndLongLinesAreOrdinaryBytes) {
    // A byte 26 in an FTP name, in a callers-log line, and a line of 100 KiB: the lines after
    // them are read, on this night and the next.
    writeFile("xferlog", xferLine(kWhen, std::string("/pub/A\x1a") + "B.ZIP", 'o', 'c') +
                             xferLine(kWhen, "/pub/NEXT.ZIP", 'o', 'c'));
    writeFile("callers.log", callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}}) +
                                 "      stray \x1a byte\r\n" + "      (D) BIG.ZIP  " + std::string(100 * 1024, 'x') +
                                 "\r\n" + "      (D) KNOTS21.ZIP  4096 bytes\r\n");
    const KorvaRun r = nightly({"--callers-log", "callers.log", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(),
              (std::map<std::string, int>{
                  {"A_B.ZIP", 1}, {"BIG.ZIP", 1}, {"KNOTS21.ZIP", 1}, {"NEXT.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));
    EXPECT_EQ(readFile("download.txt").find('\x1a'), std::string::npos);
    EXPECT_NE(r.all().find("warning: 1 line longer than 64 KiB"), std::string::npos) << r.all();
    EXPECT_NE(r.all().find("warning: 1 FTP name or user held a comma or a control byte"), std::string::npos) << r.all();

    appendFile("xferlog", xferLine(kWhen, "/pub/LATER.ZIP", 'o', 'c'));
    const KorvaRun next = nightly({"--callers-log", "callers.log", "--xferlog", "xferlog"});
    ASSERT_EQ(next.status, 0) << next.all();
    EXPECT_EQ(masterCounts()["LATER.ZIP"], 1);
}

TEST_F(ReadingTest, CommaFieldsShiftNothing) {
    writeFile("xferlog", xferLine(kWhen, "/pub/notes,1.txt", 'o', 'c', "ev,il") +
                             xferLine(kWhen, "/pub/notes,2.txt", 'o', 'c') +
                             xferLine(kWhen, "/pub/notes,2.txt", 'o', 'c'));
    const KorvaRun r = nightly({"--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"notes_1.txt", 1}, {"notes_2.txt", 2}}));
    EXPECT_EQ(historyTotals()["notes_2.txt"], std::make_pair(2L, 0L));
    EXPECT_EQ(readFile("download.txt").substr(0, 43), "(D),ev_il ,12-21-2026,22:10,notes_1.txt,y, ");
    EXPECT_NE(r.all().find("warning: 4 FTP names or users held a comma"), std::string::npos) << r.all();
}

TEST_F(ReadingTest, UnendedTailIsScannedOnce) {
    const std::string head = callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}});
    const std::string tail = "      (D) TAIL.ZIP  " + std::string(3 << 20, 'x');
    writeFile("callers.log", head + tail);
    const KorvaRun first = nightly({"--callers-log", "callers.log"});
    ASSERT_EQ(first.status, 0) << first.all();
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TIDECHRT.ZIP", 1}}));
    // The tail grows and still has no line end: only its new bytes are scanned, and the line's
    // first bytes taken again.
    appendFile("callers.log", std::string(1 << 20, 'y'));
    const KorvaRun second = nightly({"--callers-log", "callers.log"});
    ASSERT_EQ(second.status, 0) << second.all();
    EXPECT_LT(bytesReadOf(second.err, "callers.log"), (1 << 20) + 80 * 1024) << second.all();
    // Unchanged: nothing read at all.
    const KorvaRun third = nightly({"--callers-log", "callers.log"});
    EXPECT_NE(third.all().find("nothing new"), std::string::npos) << third.all();
    // Ended: counted once, by its first bytes.
    appendFile("callers.log", "\r\n");
    const KorvaRun ended = nightly({"--callers-log", "callers.log"});
    ASSERT_EQ(ended.status, 0) << ended.all();
    EXPECT_LT(bytesReadOf(ended.err, "callers.log"), 80 * 1024) << ended.all();
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TAIL.ZIP", 1}, {"TIDECHRT.ZIP", 1}}));
}

TEST_F(ReadingTest, SparseLogIsReadInFlatMemory) {
    // Gigabytes of holes (zero bytes, no line end) and then a transfer: memory stays flat.
    constexpr off_t kHole = off_t{2} << 30;
    const std::string line = "\n" + xferLine(kWhen, "/pub/AFTER.ZIP", 'o', 'c');
    const int fd = ::open("xferlog", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, line.data(), line.size(), kHole), static_cast<ssize_t>(line.size()));
    ::close(fd);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const KorvaRun r = nightly({"--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"AFTER.ZIP", 1}}));
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "KiB more at the peak";
}

TEST_F(ReadingTest, ImpossibleDatesAreSkippedAsBadLines) {
    writeFile("xferlog", xferLine("Tue Feb 31 10:00:00 2026", "/pub/FEB.ZIP", 'o', 'c') +
                             xferLine("Tue Jan  1 10:00:00 2099", "/pub/LATE.ZIP", 'o', 'c') +
                             xferLine(kWhen, "/pub/GOOD.ZIP", 'o', 'c'));
    // A call dated 13-01: its transfers are skipped up to the next date line.
    writeFile("callers.log", callLog("13-01-26", "21:05", "ELLEN MARSH", {{'D', "BAD1.ZIP"}, {'D', "BAD2.ZIP"}}) +
                                 callLog("02-29-24", "21:05", "GRETA OLSEN", {{'D', "LEAP.ZIP"}}));
    const KorvaRun r = nightly({"--callers-log", "callers.log", "--xferlog", "xferlog"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"GOOD.ZIP", 1}, {"LEAP.ZIP", 1}}));
    EXPECT_NE(r.all().find("warning: 5 bad lines skipped"), std::string::npos) << r.all();
    history::Database db("korva.db", history::Database::Mode::Existing);
    history::Statement days(db.handle(), "SELECT DISTINCT day FROM daily ORDER BY day");
    std::vector<std::string> seen;
    while (days.step()) seen.push_back(days.text(0));
    EXPECT_EQ(seen, (std::vector<std::string>{"2024-02-29", "2026-12-21"}));
}

}  // namespace
}  // namespace korva::test
