// Names that would turn the backup step against the master file, a master file reached through
// a link, and a master file whose lock another run holds.  A refused run ends before it changes
// any file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "run_binary.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

namespace fs = std::filesystem;
using test::ChildOptions;
using test::ChildResult;
using test::record;

// The five CRLF-ended lines of korva.cfg. Just the second, the master path, varies; the tests
// depend on the fixed download.txt and bulletin.ans, which they write or look for by those names.
std::string config(const std::string& masterPath) {
    return "Hostile BBS\r\n" + masterPath + "\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n";
}

// Three records, built afresh with the same bytes on each call, so the tests use it both to seed
// the master file and as the expected content afterwards. The counts they check start from here: 3
// + 1 = 4 after an addition, 3 - 1 = 2 after a deletion.
std::string masterBytes() {
    return test::masterBytes(
        {record("A.ZIP", 3, "910101"), record("B.ZIP", 0, "910512"), record("C.ZIP", 1, "910512")});
}

// The child inherits the working directory, so the relative file names a test writes are the ones
// the program finds. `keys` becomes its standard input, and `env` is added to the inherited
// environment.
ChildResult run(const std::string& program, std::vector<std::string> args, std::string keys,
                std::map<std::string, std::string> env = {}) {
    ChildOptions o;
    o.args = std::move(args);
    o.input = std::move(keys);
    o.env = std::move(env);
    return test::runChild(std::string(KORVA_BIN_DIR) + "/" + program, o);
}

// Every name in the directory, hidden ones included, with a trailing "/" for directories.
std::vector<std::string> names() {
    std::vector<std::string> out;
    // is_directory() follows links, so the is_symlink() test keeps a link to a directory from
    // being listed with a "/". Replacing a link by a real directory therefore changes the list.
    for (const auto& e : fs::directory_iterator("."))
        out.push_back(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
    // Directory order is unspecified; two listings can be compared only once sorted.
    std::sort(out.begin(), out.end());
    return out;
}

// One refused run. The defaults describe a plain bulletin run on dlmast.mas that ends with status
// 5, so a table entry names just the fields in which it differs.
struct HostileCase {
    const char* name;
    const char* program = "bulletin";
    std::vector<std::string> args = {};
    std::string keys = {};
    // This and masterFile part ways when the configured path goes through "./" or a link:
    // "here/dlmast.tmp" is configured while the bytes lie in dlmast.tmp.
    std::string masterPath = "dlmast.mas";  // line 2 of korva.cfg
    std::string masterFile = "dlmast.mas";  // the file that holds the master's records
    std::function<void()> arrange = [] {};  // makes the hostile names, after the master file
    // Either 5 or 100. The value 100 also makes the test append stray bytes to the master file and
    // expect the other runtime error.
    int exitCode = 5;
};

class HostileNameTest : public test::TempDirTest, public ::testing::WithParamInterface<HostileCase> {};

// Seeds a board, lets the case arrange its hostile names, runs the program and compares the
// directory with its state just before the run. The download list and the keys ask for a real
// change, so an untouched master file comes from the refusal and not from a lack of work.
TEST_P(HostileNameTest, EndsBeforeAnyFileChanges) {
    const HostileCase& c = GetParam();
    test::writeFile("korva.cfg", config(c.masterPath));
    test::writeFile("download.txt", test::downloadListLine("(D)", "A.ZIP"));
    // The target of the "elsewhere" links: a backup written through such a link would overwrite
    // this text.
    test::writeFile("victim.txt", "not to be written");
    // Must come before arrange(), whose hard links need an existing file to point at. For status
    // 100 three bytes follow the last record, so the file no longer ends on a record's end.
    test::writeFile(c.masterFile, c.exitCode == 100 ? masterBytes() + "xyz" : masterBytes());
    c.arrange();
    const std::string before = test::readFile(c.masterFile);
    auto namesBefore = names();
    // Lock files are left out of both lists, since a run may create one and some cases have
    // already made one.
    std::erase_if(namesBefore, [](const std::string& n) { return n.ends_with(".lock"); });

    ChildResult r = run(c.program, c.args, c.keys);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.screen;
    // The screen shows the status padded to three digits, so 5 is looked for as "005".
    EXPECT_NE(r.screen.find("Runtime error " + std::string(c.exitCode == 100 ? "100" : "005")), std::string::npos)
        << r.screen;
    EXPECT_EQ(test::readFile(c.masterFile), before);
    EXPECT_EQ(test::readFile("victim.txt"), "not to be written");
    // Nothing appears but the lock file, nothing goes, nothing is written through a link.
    auto namesAfter = names();
    std::erase_if(namesAfter, [](const std::string& n) { return n.ends_with(".lock"); });
    // This also catches a write through a dangling link: created.txt does not exist beforehand, so
    // making it would add a name.
    EXPECT_EQ(namesAfter, namesBefore);
}

// Opening a FIFO for reading or writing normally blocks until the other end is opened. A program
// that did so here would be killed by waitChild() after 20 seconds of silence and report 137
// instead of the expected status.
void fifo(const char* name) { ::mkfifo(name, 0666); }

// A lock file with a second name at `name`.
void lockLinkedAt(const char* name) {
    // The lock file has to exist before it can get a second name. Afterwards both names are one
    // file, so a flock taken through either one holds for both.
    test::writeFile("dlmast.mas.lock", "");
    fs::create_hard_link("dlmast.mas.lock", name);
}

// The literals join to " 505\r", then come twenty spaces and "q". Where a report run given these
// keys is allowed to finish, the tests expect two of the three records to remain. The tables below
// copy this string during static initialization, which goes top to bottom within a file, so it
// must stay defined above them.
const std::string kDelete =
    " 5"
    "05\r" +
    std::string(20, ' ') + "q";

// The bulletin cases aim at dlmast.tmp and the report cases at dlmast.bac, the backup name each
// program uses. Most situations appear once for each program; a new one usually needs both
// entries, with kDelete as the report's keys so that it reaches the step that writes.
const HostileCase kHostile[] = {
    {.name = "BulletinMasterNamesTheBackup", .masterPath = "dlmast.tmp", .masterFile = "dlmast.tmp"},
    {.name = "BulletinMasterNamesTheBackupWithDotSlash", .masterPath = "./dlmast.tmp", .masterFile = "dlmast.tmp"},
    {.name = "BulletinMasterNamesTheBackupThroughADirectoryLink",
     .masterPath = "here/dlmast.tmp",
     .masterFile = "dlmast.tmp",
     .arrange = [] { fs::create_directory_symlink(".", "here"); }},
    {.name = "BulletinMasterIsALinkToTheBackup",
     .masterPath = "link.mas",
     .masterFile = "dlmast.tmp",
     .arrange = [] { fs::create_symlink("dlmast.tmp", "link.mas"); }},
    {.name = "BulletinBackupIsALinkToTheMaster", .arrange = [] { fs::create_symlink("dlmast.mas", "dlmast.tmp"); }},
    {.name = "BulletinBackupIsALinkElsewhere", .arrange = [] { fs::create_symlink("victim.txt", "dlmast.tmp"); }},
    {.name = "BulletinBackupIsADanglingLink", .arrange = [] { fs::create_symlink("created.txt", "dlmast.tmp"); }},
    {.name = "BulletinBackupIsAFifo", .arrange = [] { fifo("dlmast.tmp"); }},
    {.name = "BulletinBackupIsADirectory", .arrange = [] { fs::create_directory("dlmast.tmp"); }},
    {.name = "BulletinDirImportBackupIsAFifo",
     .args = {"/D"},
     .keys = "files.dir\r",
     .arrange = [] { fifo("dlmast.tmp"); }},
    {.name = "BulletinDamagedMaster",
     .arrange = [] { test::writeFile("dlmast.tmp", "an older copy"); },
     .exitCode = 100},
    // The lock a second name of the master file, or of a temporary file the run makes: locking
    // it would lock the file the run then links or replaces, and wait for ever on itself.
    {.name = "BulletinLockIsAHardLinkToTheMaster",
     .arrange = [] { fs::create_hard_link("dlmast.mas", "dlmast.mas.lock"); }},
    {.name = "BulletinLeftoverTemporaryIsAHardLinkToTheLock", .arrange = [] { lockLinkedAt(".dlmast.tmp.new"); }},
    {.name = "ReportLockIsAHardLinkToTheMaster",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { fs::create_hard_link("dlmast.mas", "dlmast.mas.lock"); }},
    {.name = "ReportLeftoverTemporaryIsAHardLinkToTheLock",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { lockLinkedAt(".dlmast.bac.new"); }},
    {.name = "ReportMasterNamesTheBackup",
     .program = "report",
     .keys = kDelete,
     .masterPath = "dlmast.bac",
     .masterFile = "dlmast.bac"},
    {.name = "ReportMasterNamesTheBackupWithDotSlash",
     .program = "report",
     .keys = kDelete,
     .masterPath = "./dlmast.bac",
     .masterFile = "dlmast.bac"},
    {.name = "ReportMasterNamesTheBackupThroughADirectoryLink",
     .program = "report",
     .keys = kDelete,
     .masterPath = "here/dlmast.bac",
     .masterFile = "dlmast.bac",
     .arrange = [] { fs::create_directory_symlink(".", "here"); }},
    {.name = "ReportMasterIsALinkToTheBackup",
     .program = "report",
     .keys = kDelete,
     .masterPath = "link.mas",
     .masterFile = "dlmast.bac",
     .arrange = [] { fs::create_symlink("dlmast.bac", "link.mas"); }},
    {.name = "ReportBackupIsALinkElsewhere",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { fs::create_symlink("victim.txt", "dlmast.bac"); }},
    {.name = "ReportBackupIsADanglingLink",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { fs::create_symlink("created.txt", "dlmast.bac"); }},
    {.name = "ReportBackupIsAFifo", .program = "report", .keys = kDelete, .arrange = [] { fifo("dlmast.bac"); }},
    {.name = "ReportBackupIsADirectory",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { fs::create_directory("dlmast.bac"); }},
    {.name = "ReportDamagedMaster",
     .program = "report",
     .keys = kDelete,
     .arrange = [] { test::writeFile("dlmast.bac", "an older copy"); },
     .exitCode = 100},
};

// The case name becomes part of the test name, so it must be unique within the table and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Names, HostileNameTest, ::testing::ValuesIn(kHostile),
                         [](const auto& param) { return std::string(param.param.name); });

// Adds nothing to the temporary directory fixture; it groups the tests that need no table of
// cases.
class MasterFileTest : public test::TempDirTest {};

// The master file lies in disk/ and the configuration reaches it through link.mas. The run must
// put its new file in place of the target: renaming onto the configured name would turn the link
// into an ordinary file and leave the old records in disk/.
TEST_F(MasterFileTest, AMasterReachedThroughALinkIsReplacedAtItsTarget) {
    fs::create_directory("disk");
    test::writeFile("disk/dlmast.mas", masterBytes());
    ::chmod("disk/dlmast.mas", 0640);
    fs::create_symlink("disk/dlmast.mas", "link.mas");
    test::writeFile("korva.cfg", config("link.mas"));
    test::writeFile("download.txt", test::downloadListLine("(U)", "NEW.ZIP"));
    ChildResult r = run("bulletin", {}, "");
    ASSERT_EQ(r.exitCode, 0) << r.screen;
    // Fails if the new master file was moved over the link itself.
    EXPECT_TRUE(fs::is_symlink("link.mas"));
    EXPECT_EQ(test::readMaster("disk/dlmast.mas").size(), 4u);
    // The replacement is a new file, so it has the old mode only if the run carries it over; 0640
    // differs from the 0644 that a usual umask would give.
    EXPECT_EQ(fs::status("disk/dlmast.mas").permissions(), static_cast<fs::perms>(0640));
    // The lock lies beside the master file itself.
    EXPECT_TRUE(fs::exists("disk/dlmast.mas.lock"));
    // The backup goes into the working directory, not beside the target, and holds the records
    // from before the run.
    EXPECT_EQ(test::readFile("dlmast.tmp"), masterBytes());
}

// A run that changes the master file. LockHeldTest and LinkedBackupTest share these cases, so each
// must work both with a held lock and with a linked backup.
struct LockCase {
    const char* name;
    const char* program;
    std::vector<std::string> args = {};
    std::string keys = {};
};

// GoogleTest finds this by argument lookup and prints the case name in its messages instead of the
// raw bytes of the struct.
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

class LockHeldTest : public test::TempDirTest, public ::testing::WithParamInterface<LockCase> {};

// Runs the same command twice: first while this process holds the lock, when it must give up with
// 75, then after the lock is let go, when it must succeed. The second run shows that nothing but
// the lock stopped the first.
TEST_P(LockHeldTest, WaitsThenEndsWithStatus75AndChangesNothing) {
    const LockCase& c = GetParam();
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("download.txt", test::downloadListLine("(D)", "A.ZIP"));
    test::writeFile("files.dir", "NEW.ZIP      12345 A  03-15-91 A file\r\n");
    test::writeFile("dlmast.mas", masterBytes());
    // A flock belongs to the open file description, so the child's own open of the same file
    // conflicts with this one. The child also inherits this descriptor, but it has been reaped by
    // the time the test closes its copy, and that close releases the lock.
    const int held = ::open("dlmast.mas.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Taken once the lock file exists, so the lists can be compared whole, without leaving out
    // .lock names.
    const auto namesBefore = names();

    // One second of waiting keeps the test short and gives the counter "waiting  1" time to
    // appear.
    ChildResult r = run(c.program, c.args, c.keys, {{"KORVA_LOCK_WAIT_SECONDS", "1"}});
    EXPECT_EQ(r.exitCode, 75) << r.screen;
    EXPECT_NE(r.screen.find("Master file in use, waiting  1"), std::string::npos) << r.screen;
    // The message must start on a line of its own, after the waiting counter, and be the last
    // thing on the screen.
    EXPECT_TRUE(r.screen.ends_with("\n" + std::string(c.program) + ": dlmast.mas is in use by another run\n"))
        << r.screen;
    EXPECT_EQ(test::readFile("dlmast.mas"), masterBytes());
    EXPECT_EQ(names(), namesBefore);

    ::close(held);
    r = run(c.program, c.args, c.keys, {{"KORVA_LOCK_WAIT_SECONDS", "1"}});
    EXPECT_EQ(r.exitCode, 0) << r.screen;
    EXPECT_EQ(r.screen.find("Master file in use"), std::string::npos) << r.screen;
}

// Each entry must change the number of records by one: LinkedBackupTest expects 4 after the
// bulletin runs and 2 after the report run.
const LockCase kLocked[] = {
    {.name = "BulletinDefault", .program = "bulletin"},
    {.name = "BulletinSlashS", .program = "bulletin", .args = {"/S"}},
    {.name = "BulletinDirImport", .program = "bulletin", .args = {"/D"}, .keys = "files.dir\r"},
    {.name = "ReportDelete", .program = "report", .keys = kDelete},
};

INSTANTIATE_TEST_SUITE_P(Runs, LockHeldTest, ::testing::ValuesIn(kLocked),
                         [](const auto& param) { return std::string(param.param.name); });

// A backup name that is another hard link to the master file, as a run killed between putting
// the backup and the new master file in place leaves it: the next run goes on as usual, and
// replaces the backup without writing through it.
class LinkedBackupTest : public test::TempDirTest, public ::testing::WithParamInterface<LockCase> {};

// Starts with master and backup as two names of one file. Writing the backup or the master in
// place would change both, so the run has to put new files under the names.
TEST_P(LinkedBackupTest, TheNextRunGoesOnAsUsual) {
    const LockCase& c = GetParam();
    // `program` is a C string; making one side a std::string compares the text and not the
    // pointers.
    const std::string backup = c.program == std::string("report") ? "dlmast.bac" : "dlmast.tmp";
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("download.txt", test::downloadListLine("(U)", "NEW.ZIP"));
    // The same NEW.ZIP is offered in download.txt and in files.dir, so the import case and the
    // other bulletin cases end with the same four records.
    test::writeFile("files.dir", "NEW.ZIP      12345 A  03-15-91 A file\r\n");
    test::writeFile("dlmast.mas", masterBytes());
    fs::create_hard_link("dlmast.mas", backup);

    ChildResult r = run(c.program, c.args, c.keys);
    ASSERT_EQ(r.exitCode, 0) << r.screen;
    // The backup must still hold the old records, which it would not if the new ones had been
    // written into the shared file.
    EXPECT_EQ(test::readFile(backup), masterBytes());
    const auto master = test::readMaster("dlmast.mas");
    EXPECT_EQ(master.size(), c.program == std::string("report") ? 2u : 4u);
    // Down from 2: the backup name no longer shares its file with the master.
    EXPECT_EQ(fs::hard_link_count(backup), 1u);
    // No temporary of the form ".dlmast.tmp.new" may stay behind after a successful run.
    for (const std::string& n : names()) EXPECT_FALSE(n.starts_with(".") && n.ends_with(".new")) << n;
}

INSTANTIATE_TEST_SUITE_P(Runs, LinkedBackupTest, ::testing::ValuesIn(kLocked),
                         [](const auto& param) { return std::string(param.param.name); });

// The lock is held throughout, so a run that tried to take it would wait one second and end with
// 75. Status 0 and no waiting message show that neither run asks for it.
TEST_F(MasterFileTest, BulletinOnlyAndTheListingsTakeNoLock) {
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("dlmast.mas", masterBytes());
    const int held = ::open("dlmast.mas.lock", O_RDWR | O_CREAT, 0666);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    EXPECT_EQ(run("bulletin", {"/B"}, "", {{"KORVA_LOCK_WAIT_SECONDS", "1"}}).exitCode, 0);
    EXPECT_TRUE(fs::exists("bulletin.ans"));
    ChildResult r = run("report", {}, " 1s" + std::string(10, ' ') + "q", {{"KORVA_LOCK_WAIT_SECONDS", "1"}});
    EXPECT_EQ(r.exitCode, 0) << r.screen;
    EXPECT_EQ(r.screen.find("Master file in use"), std::string::npos) << r.screen;
    ::close(held);
}

// A NUL byte in korva.cfg's master path: the path is cut there before its lock's and its copies'
// names are derived from it, and the run goes on as on the cut name.
TEST_F(MasterFileTest, ANulInTheMasterPathCutsItBeforeTheLockIsNamed) {
    // Both programs run in the same directory, so the inputs are written again for each. Without
    // that the report would start from the four records bulletin leaves and end with three instead
    // of two.
    for (const char* program : {"bulletin", "report"}) {
        // The length is given because a string built from the bare literal would stop at the NUL:
        // 10 characters of name, the NUL and ".x" make 13.
        test::writeFile("korva.cfg", "Hostile BBS\r\n" + std::string("dlmast.mas\0.x", 13) +
                                         "\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
        test::writeFile("download.txt", test::downloadListLine("(U)", "NEW.ZIP"));
        test::writeFile("dlmast.mas", masterBytes());
        ChildResult r = run(program, {}, program == std::string("report") ? kDelete : "");
        ASSERT_EQ(r.exitCode, 0) << program << "\n" << r.screen;
        EXPECT_EQ(test::readMaster("dlmast.mas").size(), program == std::string("report") ? 2u : 4u) << program;
        EXPECT_TRUE(fs::exists("dlmast.mas.lock")) << program;
        // No backup or temporary name may still share the master's file.
        EXPECT_EQ(fs::hard_link_count("dlmast.mas"), 1u) << program;
    }
}

// korva's runs that take the master's lock refuse one that is not a file of its own (73), at
// once, changing nothing.
struct KorvaLockCase {
    // The table fills these fields by position, so their order matters.
    const char* name;
    std::vector<std::string> args;
    std::function<void()> arrange;
};

class KorvaLockTest : public test::TempDirTest, public ::testing::WithParamInterface<KorvaLockCase> {};

// Unlike a held lock, which is waited for and ends with 75, a lock file that shares its data with
// another name is refused with 73. The master file and the directory must stay as arrange() left
// them.
TEST_P(KorvaLockTest, RefusesTheLockAtOnce) {
    const KorvaLockCase& c = GetParam();
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("dlmast.mas", masterBytes());
    test::writeFile("xferlog", "Mon Dec 21 22:10:05 2026 3 h 4096 /f/A.ZIP b _ o r u ftp 0 * c\n");
    c.arrange();
    const auto namesBefore = names();
    const ChildResult r = run("korva", c.args, "");
    EXPECT_EQ(r.exitCode, 73) << r.screen;
    EXPECT_NE(r.screen.find("dlmast.mas.lock: the lock file"), std::string::npos) << r.screen;
    EXPECT_EQ(test::readFile("dlmast.mas"), masterBytes());
    // Only the run's step log, which takes the refusal, is new.
    auto namesAfter = names();
    // Just this exact name is dropped. Lock names stay in the comparison, because arrange() has
    // already made the lock file in each case.
    std::erase(namesAfter, std::string("korva.log"));
    EXPECT_EQ(namesAfter, namesBefore);
}

// These argument lists are copied into the table below during static initialization and must stay
// defined above it.
const std::vector<std::string> kNightly = {"nightly", "--xferlog", "xferlog"};
const std::vector<std::string> kPrune = {"prune", "--uploaded-before", "1992-01-01", "--max-downloads", "3", "--yes"};

// Each command is tried with the lock linked to the master file and with the lock linked to a
// leftover temporary: .bulletin.ans.new for nightly, .dlmast.mas.new for prune.
const KorvaLockCase kKorvaLocks[] = {
    {"NightlyLockIsAHardLinkToTheMaster", kNightly, [] { fs::create_hard_link("dlmast.mas", "dlmast.mas.lock"); }},
    {"NightlyLeftoverBulletinTemporaryIsTheLock", kNightly, [] { lockLinkedAt(".bulletin.ans.new"); }},
    {"PruneLockIsAHardLinkToTheMaster", kPrune, [] { fs::create_hard_link("dlmast.mas", "dlmast.mas.lock"); }},
    {"PruneLeftoverMasterTemporaryIsTheLock", kPrune, [] { lockLinkedAt(".dlmast.mas.new"); }},
};

INSTANTIATE_TEST_SUITE_P(Runs, KorvaLockTest, ::testing::ValuesIn(kKorvaLocks),
                         [](const auto& param) { return std::string(param.param.name); });

// A FIFO where korva expects its history or a log is refused at once, never opened for a read
// that would wait for a writer.
TEST_F(MasterFileTest, KorvaRefusesAFifoAsItsHistoryOrALogAtOnce) {
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("dlmast.mas", masterBytes());
    fifo("korva.db");
    ChildResult r = run("korva", {"top", "--days", "7"}, "");
    EXPECT_EQ(r.exitCode, 65) << r.screen;
    EXPECT_NE(r.screen.find("korva.db: not a regular file"), std::string::npos) << r.screen;
    // There is no xferlog yet at this point; the run still ends with the history's status, 65.
    r = run("korva", {"nightly", "--xferlog", "xferlog"}, "");
    EXPECT_EQ(r.exitCode, 65) << r.screen;

    // With the history FIFO gone the run gets as far as the log, whose refusal has its own status,
    // 66.
    fs::remove("korva.db");
    fifo("xferlog");
    r = run("korva", {"nightly", "--xferlog", "xferlog"}, "");
    EXPECT_EQ(r.exitCode, 66) << r.screen;
    EXPECT_NE(r.screen.find("xferlog: not a regular file"), std::string::npos) << r.screen;
    EXPECT_EQ(test::readFile("dlmast.mas"), masterBytes());
}

// A board its user may only read (no -wal or -shm file beside the history, and none can be made):
// the read-only commands answer as on any other board.
TEST_F(MasterFileTest, KorvaReadOnlyCommandsAnswerOnABoardTheUserMayOnlyRead) {
    test::writeFile("korva.cfg", config("dlmast.mas"));
    test::writeFile("dlmast.mas", masterBytes());
    test::writeFile("xferlog", "Mon Dec 21 22:10:05 2026 3 h 4096 /f/A.ZIP b _ o r u ftp 0 * c\n");
    // Creates the history while the directory is still writable; the read-only commands below need
    // one to answer from.
    ASSERT_EQ(run("korva", {"nightly", "--xferlog", "xferlog"}, "").exitCode, 0);
    ASSERT_FALSE(fs::exists("korva.db-wal"));
    fs::create_directory("page");
    // The iterator does not yield "." itself, so that gets its mode separately. page is opened up
    // last, because this loop would set it back to 0755; it is the one place where the web command
    // may write.
    for (const auto& e : fs::recursive_directory_iterator("."))
        ::chmod(e.path().c_str(), e.is_directory() ? 0755 : 0644);
    ::chmod(".", 0755);
    ::chmod("page", 0777);
    for (const std::vector<std::string>& args : {std::vector<std::string>{"top", "--days", "7"},
                                                 {"trend", "A.ZIP"},
                                                 {"export"},
                                                 {"export", "--format", "json"},
                                                 {"web", "--output", "page"}}) {
        // Calls runChild() directly because run() has no way to ask for an unprivileged child.
        ChildOptions o;
        o.args = args;
        // Has an effect when the tests run as root: startChild() then gives up root before it
        // starts the program.
        o.asUnprivileged = true;
        const ChildResult r = test::runChild(std::string(KORVA_BIN_DIR) + "/korva", o);
        EXPECT_EQ(r.exitCode, 0) << args[0] << "\n" << r.screen;
        EXPECT_EQ(r.screen.find("readonly"), std::string::npos) << r.screen;
    }
    EXPECT_TRUE(fs::exists("page/index.html"));
    ::chmod(".", 0777);
}

}  // namespace
}  // namespace korva
