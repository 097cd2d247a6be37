// korva prune: the year counts in the selection, the dry run, the refusal without a terminal,
// the confirmation, the backup, the lock and the record in the history.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "korva/store/history.hpp"
#include "korva/night/status.hpp"
#include "tests/korva/stats_fixture.hpp"

namespace korva::test {
namespace {

// Records whose bytes behind their lengths are not zero: a pruned master keeps every byte of the
// records it keeps.
MasterRecord withLeftovers(std::string_view name, std::int16_t downloads, std::string_view date) {
    // Builds a record whose unused name bytes are visible: "DEC95.ZIP" has length 9, so chars 9 to
    // 11 become 'z'. Code that rebuilt a record from its name's text alone would lose them and
    // fail the byte comparisons.
    MasterRecord r = record(name, downloads, date);
    for (std::size_t i = r.fileName.length; i < 12; ++i) r.fileName.chars[i] = 'z';
    return r;
}

// Each test starts with the same seven-record master on disk. The tests name records by their
// zero-based position in master_, so a record added or moved there changes the expected lists
// throughout.
class PruneTest : public TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        writeBoardConfig();
        // Decembers of three years (the century from the two-digit year), and neighbours.
        master_ = {withLeftovers("DEC95.ZIP", 0, "951215"), withLeftovers("DEC96.ZIP", 0, "961215"),
                   withLeftovers("DEC25.ZIP", 0, "251215"), withLeftovers("USED95.ZIP", 3, "951201"),
                   withLeftovers("JAN96.ZIP", 0, "960101"), withLeftovers("NODATE.ZIP", 0, ""),
                   withLeftovers("DEC95B.ZIP", 0, "951231")};
        writeMaster("dlmast.mas", master_);
        // Kept as the bytes on disk, so that a test can compare the whole file before and after a
        // run, or put it back.
        original_ = readFile("dlmast.mas");
    }
    // The master file's bytes without the records of these positions.
    std::string without(std::initializer_list<std::size_t> gone) const {
        // Joins the encoded records that stay, in master order and with nothing between them; an
        // empty list gives the whole file.
        std::string out;
        for (std::size_t i = 0; i < master_.size(); ++i)
            if (std::find(gone.begin(), gone.end(), i) == gone.end()) out += masterBytes({master_[i]});
        return out;
    }
    std::vector<MasterRecord> master_;
    std::string original_;
};

// USED95.ZIP (3 downloads) stays out unless --max-downloads lets it in, and NODATE.ZIP, without a
// date, is selected by no case here.
TEST_F(PruneTest, SelectsByTheWholeDateAndKeepsTheOtherRecordsByteForByte) {
    struct Case {
        std::vector<std::string> options;
        std::initializer_list<std::size_t> pruned;
    };
    // The date limit is exclusive: before 1995-12-31 takes 951215 but not 951231. --max-downloads
    // is inclusive: 3 adds USED95.ZIP at position 3. Before 2030 also takes 251215, which is read
    // as 2025. No match at all still ends with status 0 and an unchanged file.
    const Case cases[] = {
        // December 1995 only: not December 1996, nor December 2025, nor January 1996.
        {{"--uploaded-before", "1996-01-01"}, {0, 6}},
        {{"--uploaded-before", "1995-12-31"}, {0}},
        {{"--uploaded-before", "1996-01-01", "--max-downloads", "3"}, {0, 3, 6}},
        {{"--uploaded-before", "2030-01-01"}, {0, 1, 2, 4, 6}},
        {{"--uploaded-before", "1995-01-01"}, {}},
    };
    for (const Case& c : cases) {
        // The run before has rewritten the master, so each case begins from the full one.
        writeFile("dlmast.mas", original_);
        std::vector<std::string> args{"prune", "--yes"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const KorvaRun r = runDated(args);
        ASSERT_EQ(r.status, 0) << r.all();
        EXPECT_EQ(readFile("dlmast.mas"), without(c.pruned)) << c.options[1];
        EXPECT_NE(
            r.out.find(std::to_string(c.pruned.size()) + (c.pruned.size() == 1 ? " record matches" : " records match")),
            std::string::npos)
            << r.out;
    }
}

TEST_F(PruneTest, ListsTheMatchesWritesTheBackupAndRecordsTheRemoval) {
    // A name that is not in the master, so this row has no bearing on which records match.
    writeHistory({{.name = "OTHER.ZIP", .daysAgo = 1, .downloads = 1}});
    const KorvaRun r = runDated({"prune", "--uploaded-before", "1996-01-01", "--yes", "--print-paths", "/bbs/files"});
    ASSERT_EQ(r.status, 0) << r.all();
    // The paths alone on standard output; the listing with the messages.
    EXPECT_EQ(r.out, "/bbs/files/DEC95.ZIP\n/bbs/files/DEC95B.ZIP\n");
    EXPECT_NE(r.all().find("DEC95.ZIP           0  1995-12-15\n"), std::string::npos) << r.all();
    // The second number counts every record in the master, not only those with a date.
    EXPECT_NE(r.all().find("2 records match (of 7 in dlmast.mas)"), std::string::npos) << r.all();
    // The backup holds the master as it was before the removal, byte for byte.
    EXPECT_EQ(readFile("dlmast.bac"), original_);
    EXPECT_EQ(readFile("dlmast.mas"), without({0, 6}));

    history::Database db("korva.db", history::Database::Mode::Existing);
    // Ordering by rowid gives the rows as they were inserted, which has to be master order.
    history::Statement s(db.handle(),
                         "SELECT r.kind, r.state, p.name, p.downloads, p.upload_date FROM pruned p"
                         " JOIN runs r ON r.id = p.run_id ORDER BY p.rowid");
    std::vector<std::string> rows;
    while (s.step())
        rows.push_back(s.text(0) + "|" + s.text(1) + "|" + s.blob(2) + "|" + std::to_string(s.integer(3)) + "|" +
                       s.text(4));
    // The date is recorded as the master's six digits, not in the form the listing prints.
    EXPECT_EQ(rows, (std::vector<std::string>{"prune|done|DEC95.ZIP|0|951215", "prune|done|DEC95B.ZIP|0|951231"}));
}

// Both candidates have 0 downloads in the master, so only the history can tell them apart.
// DEC95.ZIP was downloaded 10 days ago, within the 30, and stays although its history name is
// padded with blanks; DEC95B.ZIP's 40 days are too long ago.
TEST_F(PruneTest, IdleDaysKeepFilesDownloadedLately) {
    writeHistory({{.name = "DEC95.ZIP   ", .daysAgo = 10, .downloads = 1},
                  {.name = "DEC95B.ZIP", .daysAgo = 40, .downloads = 2}});
    const KorvaRun r = runDated({"prune", "--uploaded-before", "1996-01-01", "--idle-days", "30", "--yes"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(readFile("dlmast.mas"), without({6}));

    // Without a history nobody can say which files were idle, so the run must fail rather than
    // take them all as idle.
    std::remove("korva.db");
    EXPECT_EQ(runDated({"prune", "--uploaded-before", "1996-01-01", "--idle-days", "30", "--yes"}).status,
              cli::kNoInput);
}

TEST_F(PruneTest, WaitsForANightCutShortToBeCompleted) {
    writeHistory({});
    {
        // The inner block closes this connection before prune runs on the same history.
        history::Database db("korva.db", history::Database::Mode::Existing);
        db.insertRun({.kind = "nightly",
                      .started = "2026-12-22T03:00:00+00:00",
                      .masterPath = "dlmast.mas",
                      .pendingPath = "dlmast.mas.korva-pending",
                      .masterSize = 22,
                      .masterHash = 1});
    }
    const KorvaRun r = runDated({"prune", "--uploaded-before", "1996-01-01", "--yes"});
    EXPECT_EQ(r.status, cli::kDataError);
    EXPECT_NE(r.all().find("run korva nightly to complete it"), std::string::npos) << r.all();
    EXPECT_EQ(readFile("dlmast.mas"), original_);
}

// The first three runs share one check of the untouched master and the absent backup, so the
// confirmed run has to come last.
TEST_F(PruneTest, DryRunAndRefusalChangeNothing) {
    const KorvaRun dry = runDated({"prune", "--uploaded-before", "1996-01-01", "--dry-run", "--print-paths", "files/"});
    EXPECT_EQ(dry.status, 0) << dry.all();
    // A directory given with its slash gets no second one.
    EXPECT_EQ(dry.out, "files/DEC95.ZIP\nfiles/DEC95B.ZIP\n");

    // Without a terminal and without --yes nothing can be confirmed.
    const KorvaRun refused = runDated({"prune", "--uploaded-before", "1996-01-01"});
    EXPECT_EQ(refused.status, cli::kUsage);
    EXPECT_NE(refused.all().find("--yes"), std::string::npos);
    // The matches are reported even though the run then refuses.
    EXPECT_NE(refused.out.find("2 records match"), std::string::npos);

    // On a terminal an answer other than yes keeps everything.
    const KorvaRun declined = runKorvaOn({.input = "n\n", .inIsTerminal = true},
                                         {"prune", "--uploaded-before", "1996-01-01"});
    // Declining is an ordinary end, not an error.
    EXPECT_EQ(declined.status, 0);
    EXPECT_NE(declined.all().find("Remove these 2 records from the master file? [y/N] "), std::string::npos);

    EXPECT_EQ(readFile("dlmast.mas"), original_);
    EXPECT_FALSE(fileExists("dlmast.bac"));

    // The same terminal set-up with "y" does remove the records, so it was the answer that kept
    // them above.
    const KorvaRun yes = runKorvaOn({.input = "y\n", .inIsTerminal = true},
                                    {"prune", "--uploaded-before", "1996-01-01"});
    EXPECT_EQ(yes.status, 0) << yes.all();
    EXPECT_EQ(readFile("dlmast.mas"), without({0, 6}));
}

// The copy's name is checked as the delete step checks it: nothing is written through a link at
// "dlmast.bac", over a FIFO or directory there, or over the master file itself.
TEST_F(PruneTest, RefusesACopyNameThatIsNotARegularFile) {
    writeFile("other.txt", "keep me");
    const struct {
        const char* name;
        // The ASSERT macros need a function returning void and leave only the lambda, not the
        // test's loop.
        std::function<void()> arrange;
    } cases[] = {
        {"link", [] { ASSERT_EQ(::symlink("other.txt", "dlmast.bac"), 0); }},
        {"dangling link", [] { ASSERT_EQ(::symlink("nowhere.txt", "dlmast.bac"), 0); }},
        {"link to the master", [] { ASSERT_EQ(::symlink("dlmast.mas", "dlmast.bac"), 0); }},
        {"FIFO", [] { ASSERT_EQ(::mkfifo("dlmast.bac", 0644), 0); }},
        {"directory", [] { ASSERT_EQ(::mkdir("dlmast.bac", 0755), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const KorvaRun r = runDated({"prune", "--uploaded-before", "1996-01-01", "--yes"});
        EXPECT_EQ(r.status, cli::kCannotCreate) << r.all();
        EXPECT_NE(r.all().find("dlmast.bac"), std::string::npos) << r.all();
        EXPECT_EQ(readFile("dlmast.mas"), original_);
        EXPECT_EQ(readFile("other.txt"), "keep me");
        // The refusal leaves no half-made copy behind either.
        EXPECT_FALSE(fileExists(".dlmast.bac.new"));
        std::error_code ec;
        // Removes the link itself, not its target, so the next case finds the name free and
        // other.txt and the master stay.
        std::filesystem::remove("dlmast.bac", ec);
    }
}

TEST_F(PruneTest, WaitsForTheMasterFilesLockAndGivesUp) {
    const int fd = ::open("dlmast.mas.lock", O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    // flock belongs to the open file description, so this one shuts out any other open of the lock
    // file until fd is closed.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    ::setenv("KORVA_LOCK_WAIT_SECONDS", "0", 1);
    const KorvaRun r = runDated({"prune", "--uploaded-before", "1996-01-01", "--yes"});
    ::unsetenv("KORVA_LOCK_WAIT_SECONDS");
    EXPECT_EQ(r.status, cli::kLockBusy);
    EXPECT_NE(r.all().find("korva: dlmast.mas is in use by another run\n"), std::string::npos) << r.all();
    EXPECT_EQ(readFile("dlmast.mas"), original_);
    // The run gives up before it makes the backup.
    EXPECT_FALSE(fileExists("dlmast.bac"));
    // A dry run only reads and does not wait.
    EXPECT_EQ(runDated({"prune", "--uploaded-before", "1996-01-01", "--dry-run"}).status, 0);
    ::close(fd);
    // The lock file is still there after the close; only a held lock stops a run, not the file's
    // presence.
    EXPECT_EQ(runDated({"prune", "--uploaded-before", "1996-01-01", "--yes"}).status, 0);
    EXPECT_EQ(readFile("dlmast.mas"), without({0, 6}));
}

}  // namespace
}  // namespace korva::test
