// Names on a board that would turn a night against it: a NUL byte in korva.cfg, links at the names
// korva creates, outputs that name the board's own files.  Each run either goes on without
// writing through the name or is refused before any file changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <sys/stat.h>

#include "korva/cli/output.hpp"
#include "korva/night/status.hpp"
#include "korva/store/names.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

namespace fs = std::filesystem;

const std::string kNight = callLog("12-20-26", "21:05", "ELLEN MARSH", {{'D', "TIDECHRT.ZIP"}, {'D', "KNOTS21.ZIP"}});

class HostileBoardTest : public BoardTest {
protected:
    void SetUp() override {
        BoardTest::SetUp();
        writeMaster("dlmast.mas", {record("TIDECHRT.ZIP", 7, "910101")});
        writeFile("callers.log", kNight);
        writeFile("victim.txt", "not to be written");
    }
    static KorvaRun nightly() { return runKorva({"nightly", "--callers-log", "callers.log"}); }
    void expectNightCountedOnce() {
        EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"KNOTS21.ZIP", 1}, {"TIDECHRT.ZIP", 8}}));
        EXPECT_EQ(historyTotals()["TIDECHRT.ZIP"], std::make_pair(1L, 0L));
        EXPECT_EQ(readFile("victim.txt"), "not to be written");
    }
};

TEST_F(HostileBoardTest, ANulInTheConfiguredPathsCutsThemBeforeAnyNameIsDerived) {
    // Were ".lock" and ".korva-pending" appended behind the NUL, both would name the master file:
    // the run would remove it as a leftover and start a master of tonight's records only.
    writeFile(
        "korva.cfg",
        std::string("Harbour Test Board\r\ndlmast.mas\0.x\r\ndownload.txt\0.y\r\nbulletin.ans\0", 65) + ".z\r\n0\r\n");
    const KorvaRun r = nightly();
    ASSERT_EQ(r.status, 0) << r.all();
    expectNightCountedOnce();
    EXPECT_TRUE(fileExists("dlmast.mas.lock"));
    EXPECT_TRUE(fileExists("download.txt"));
    EXPECT_TRUE(fileExists("bulletin.ans"));
}

struct LeftoverCase {
    const char* name;
    std::function<void()> arrange;
};

class LeftoverNameTest : public HostileBoardTest, public ::testing::WithParamInterface<LeftoverCase> {};

// A name the night creates (its list's temporary file, its pending master) holding a link: the
// link is removed, never written through, and the night is counted as usual.
TEST_P(LeftoverNameTest, IsRemovedAndNeverWrittenThrough) {
    GetParam().arrange();
    const std::string master = readFile("dlmast.mas");
    const KorvaRun r = nightly();
    ASSERT_EQ(r.status, 0) << r.all();
    expectNightCountedOnce();
    EXPECT_FALSE(fileExists("created.txt"));
    // The night's dated backup holds the master as it stood, not list text.
    std::vector<std::string> backups;
    for (const auto& e : fs::directory_iterator("backups"))
        if (e.path().extension() == ".mas") backups.push_back(e.path().string());
    ASSERT_EQ(backups.size(), 1u);
    EXPECT_EQ(readFile(backups[0]), master);
    EXPECT_EQ(readFile("download.txt").size(), 2u * 66);
}

const LeftoverCase kLeftovers[] = {
    {"ListTemporaryHardLinkedToTheMaster", [] { fs::create_hard_link("dlmast.mas", ".download.txt.new"); }},
    {"ListTemporaryLinkedElsewhere", [] { fs::create_symlink("victim.txt", ".download.txt.new"); }},
    {"ListTemporaryDanglingLink", [] { fs::create_symlink("created.txt", ".download.txt.new"); }},
    {"PendingMasterDanglingLink", [] { fs::create_symlink("created.txt", "dlmast.mas.korva-pending"); }},
    {"HistoryBeingBuiltLinkedElsewhere", [] { fs::create_symlink("victim.txt", "korva.db.new"); }},
};

INSTANTIATE_TEST_SUITE_P(Names, LeftoverNameTest, ::testing::ValuesIn(kLeftovers),
                         [](const auto& param) { return std::string(param.param.name); });

struct BoardFileCase {
    const char* name;
    std::string config;             // korva.cfg's lines 3 and 4, or empty
    std::vector<std::string> args;  // the command
    std::function<void()> arrange = [] {};
};

class OutputOnABoardFileTest : public HostileBoardTest, public ::testing::WithParamInterface<BoardFileCase> {};

// An output that leads to one of the board's own files is refused (73) before anything changes.
TEST_P(OutputOnABoardFileTest, IsRefusedBeforeAnythingChanges) {
    const BoardFileCase& c = GetParam();
    ASSERT_EQ(nightly().status, 0);
    writeFile("callers.log", kNight + kNight);
    if (!c.config.empty()) writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\n" + c.config + "0\r\n");
    c.arrange();
    std::map<std::string, std::string> before;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) before[e.path().string()] = readFile(e.path().string());

    const KorvaRun r = runKorva(c.args);
    EXPECT_EQ(r.status, cli::kCannotCreate) << r.all();
    EXPECT_NE(r.all().find("a file korva keeps on the board"), std::string::npos) << r.all();
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) after[e.path().string()] = readFile(e.path().string());
    // The run's step log takes the refusal; nothing else changes.
    before.erase("./korva.log");
    after.erase("./korva.log");
    EXPECT_EQ(after, before);
}

const std::vector<std::string> kNightly = {"nightly", "--callers-log", "callers.log"};

const BoardFileCase kBoardFiles[] = {
    {"ListIsTheMaster", "dlmast.mas\r\nbulletin.ans\r\n", kNightly},
    {"ListIsTheMasterThroughALink", "list.txt\r\nbulletin.ans\r\n", kNightly,
     [] { fs::create_symlink("dlmast.mas", "list.txt"); }},
    {"ListIsTheHistory", "korva.db\r\nbulletin.ans\r\n", kNightly},
    {"BulletinIsTheMaster", "download.txt\r\n./dlmast.mas\r\n", kNightly},
    {"BulletinIsTheLock", "download.txt\r\ndlmast.mas.lock\r\n", kNightly},
    {"BulletinIsTheHistorysLog", "download.txt\r\nkorva.db-wal\r\n", kNightly},
    {"ExportOverTheMaster", "", {"export", "--output", "dlmast.mas"}},
    {"ExportOverTheHistory", "", {"export", "--output", "korva.db"}},
    {"ExportOverAHardLinkOfTheMaster",
     "",
     {"export", "--output", "copy.mas"},
     [] { fs::create_hard_link("dlmast.mas", "copy.mas"); }},
    {"WebPageOverTheMaster", "", {"web", "--output", "."}, [] { fs::create_symlink("dlmast.mas", "index.html"); }},
};

INSTANTIATE_TEST_SUITE_P(Outputs, OutputOnABoardFileTest, ::testing::ValuesIn(kBoardFiles),
                         [](const auto& param) { return std::string(param.param.name); });

// Names that reach a terminal, a log or a spreadsheet.
class ShownNameTest : public BoardTest {};

TEST(ShownNames, EscapedAndReadAsUtf8OrCodePage437) {
    const std::pair<std::string, std::string> escaped[] = {
        {"M\xC3\xBCller Seek", "M\xC3\xBCller Seek"},
        {"\x1b]0;t\x07", "\\x1b]0;t\\x07"},
        {"a\tb\x7f", "a\\x09b\\x7f"},
        {"\xC2\x9B[6n", "\\x9b[6n"},                            // U+009B, the 8-bit CSI, written as UTF-8
        {"\x9B[6n", "\\x9b[6n"},                                // the same as a bare byte (no UTF-8)
        {"\xC0\xAF\xED\xA0\x80", "\\xc0\\xaf\\xed\\xa0\\x80"},  // overlong '/', a surrogate
        {"\xE2\x94", "\\xe2\\x94"},                             // cut inside a character
    };
    for (const auto& [text, shown] : escaped) EXPECT_EQ(cli::escapeControls(text), shown) << shown;

    const std::pair<std::string, std::string> names[] = {
        {"M\xC3\xBCller Seek", "M\xC3\xBCller Seek"},
        {std::string("M\x81LLER.ZIP\0\0", 12), "M\xC3\xBCLLER.ZIP"},
        {"\x1b[2J.ZIP    ", "\u2190[2J.ZIP"},  // valid UTF-8, but a control: code page 437
        {"\xC2\x9B", "\u252c\u00a2"},
    };
    for (const auto& [stored, shown] : names) EXPECT_EQ(cli::displayName(stored), shown) << shown;
}

TEST_F(ShownNameTest, AUtf8NameIsShownAsUtf8AndFoundByTrendAsTyped) {
    writeMaster("dlmast.mas", {record("M\x81LLER.ZIP", 2, "910101")});  // code page 437's u-umlaut
    writeFile("xferlog", xferLine("Mon Dec 21 22:10:05 2026", "/f/M\xC3\xBCller Seek.zip", 'o', 'c') +
                             xferLine("Mon Dec 21 22:11:05 2026", "/f/M\xC3\xBCller Seek.zip", 'o', 'c'));
    ASSERT_EQ(runKorva({"nightly", "--xferlog", "xferlog"}).status, 0);
    const KorvaRun top = runKorva({"top", "--format", "csv"});
    ASSERT_EQ(top.status, 0) << top.err;
    // The xferlog's whole name is shown for the 12 characters the master file keeps.
    EXPECT_NE(top.out.find("\r\n1,M\xC3\xBCLLER.ZIP,2,2,1991-01-01\r\n2,M\xC3\xBCller Seek.zip,2,2,2026-12-"),
              std::string::npos)
        << top.out;
    const KorvaRun trend = runKorva({"trend", "M\xC3\xBCller Seek", "--by", "day", "--format", "csv"});
    ASSERT_EQ(trend.status, 0) << trend.all();
    EXPECT_NE(trend.out.find("2026-12-21,2\r\n"), std::string::npos) << trend.out;
}

TEST_F(ShownNameTest, ACallersNameCannotActOnATerminalInAnyFormat) {
    // A clear screen, DEL and the 8-bit CSI (U+009B in UTF-8) in a caller's name, and a name a
    // spreadsheet would take for a formula.
    const std::string evil = "\x1b[2J\x7f\xc2\x9b[6nX Y";
    const FixedClock today{Date{.year = 2026, .month = 12, .day = 22}};
    writeFile("callers.log", callLog("12-20-26", "21:05", evil, {{'D', "TIDECHRT.ZIP"}}) +
                                 callLog("12-20-26", "22:05", "=CMD EXEC", {{'D', "KNOTS21.ZIP"}}));
    ASSERT_EQ(runKorva({"nightly", "--callers-log", "callers.log"}, today).status, 0);
    for (const char* format : {"text", "csv", "json"}) {
        SCOPED_TRACE(format);
        const KorvaRun r = runKorva({"callers", "--format", format}, today);
        ASSERT_EQ(r.status, 0) << r.all();
        for (std::size_t i = 0; i < r.out.size(); ++i) {
            const auto byte = static_cast<unsigned char>(r.out[i]);
            const bool c1 = byte == 0xC2 && i + 1 < r.out.size() && static_cast<unsigned char>(r.out[i + 1]) >= 0x80 &&
                            static_cast<unsigned char>(r.out[i + 1]) <= 0x9F;
            EXPECT_TRUE((byte >= 0x20 && byte != 0x7F && !c1) || byte == '\n' || byte == '\r') << i << "\n" << r.out;
        }
    }
    EXPECT_NE(runKorva({"callers", "--format", "csv"}, today).out.find(",'=CMD EXEC,"), std::string::npos);
}

TEST(ShownNames, CsvAndJsonCellsCannotActOnATerminal) {
    // Whatever text reaches the output: C0 controls, DEL and the C1 controls (here U+009B, the
    // 8-bit CSI, in UTF-8).
    const std::string text = "\x1b[2J\x7f\xc2\x9b[6n";
    const cli::Table table{.columns = {{.key = "name", .heading = "NAME"}}, .rows = {{text}}};
    EXPECT_EQ(cli::render(table, cli::Format::Csv), "name\r\n\\x1b[2J\\x7f\\x9b[6n\r\n");
    const std::string json = cli::render(table, cli::Format::Json);
    EXPECT_NE(json.find("\"\\u001b[2J\\u007f\\u009b[6n\""), std::string::npos) << json;
    EXPECT_EQ(nlohmann::json::parse(json)[0]["name"], text);  // the same code points
}

TEST_F(ShownNameTest, ControlBytesInNamesAndPathsAreEscapedInTheDryRunAndTheLog) {
    // A window title, a clear screen and a cursor report, as a name and as a log's path; two
    // names that are the same when cut, so that the cut-name message lists them.
    const std::string log = "xfer\x1b[6nlog";
    writeFile(log, xferLine("Mon Dec 21 22:10:05 2026", "/f/\x1b]0;owned\x07.zip", 'o', 'c') +
                       xferLine("Mon Dec 21 22:10:05 2026", "/f/\x1b[2J\x1b[2J\x1b[2Jaa.zip", 'o', 'c') +
                       xferLine("Mon Dec 21 22:10:05 2026", "/f/\x1b[2J\x1b[2J\x1b[2Jbb.zip", 'o', 'c') +
                       xferLine("Mon Dec 21 22:10:05 2026", "/f/tab\there\x9b.zip", 'o', 'c'));
    for (const bool dryRun : {true, false}) {
        std::vector<std::string> args{"nightly", "--xferlog", log};
        if (dryRun) args.push_back("--dry-run");
        const KorvaRun r = runKorva(args);
        ASSERT_EQ(r.status, 0) << r.all();
        for (const std::string& text : {r.out, r.err}) {
            for (const char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                EXPECT_TRUE(c == '\n' || (byte >= 0x20 && byte != 0x7F && byte != 0x9B)) << int(byte) << "\n" << text;
            }
        }
        EXPECT_NE(r.all().find("read xfer\\x1b[6nlog:"), std::string::npos) << r.all();
        // An FTP name's control bytes are "_" in the list and the master; the full names the
        // message lists are escaped.
        EXPECT_NE(r.all().find("counted as _[2J_[2J_[2J: \\x1b[2J\\x1b[2J\\x1b[2Jaa.zip"), std::string::npos)
            << r.all();
        if (dryRun) {
            EXPECT_NE(r.out.find("_]0;owned_.z"), std::string::npos) << r.out;
        }
    }
    // The statistics show the whole name the xferlog gave, its control codes as code page 437's
    // glyphs.
    const KorvaRun top = runKorva({"top"});
    EXPECT_NE(top.out.find("\u2190]0;owned\u2022.z"), std::string::npos) << top.out;
}

TEST_F(ShownNameTest, CsvTextCellsThatWouldBeFormulasAreWrittenAsText) {
    writeMaster("dlmast.mas",
                {record("=1+1", 1, "960101"), record("+SUM(A1)", 1, "960101"), record("@SUM(A1)", 1, "960101"),
                 record("-2+3", 1, "960101"), record("\tTAB.ZIP", 1, "960101"), record("PLAIN.ZIP", -5, "960101")});
    const KorvaRun r = runKorva({"export"});
    ASSERT_EQ(r.status, 0) << r.all();
    for (const char* cell : {"\n'=1+1,", "\n'+SUM(A1),", "\n'@SUM(A1),", "\n'-2+3,", "\nPLAIN.ZIP,-5,"})
        EXPECT_NE(r.out.find(cell), std::string::npos) << cell << "\n" << r.out;
    // A tab reads as code page 437's circle, and needs nothing; the JSON keeps the names as they are.
    EXPECT_NE(r.out.find("\n\u25cbTAB.ZIP,"), std::string::npos) << r.out;
    const KorvaRun json = runKorva({"export", "--format", "json"});
    EXPECT_NE(json.out.find("\"name\": \"=1+1\""), std::string::npos) << json.out;
}

TEST_F(ShownNameTest, PrintPathsNeverPrintsAPathOutsideItsFolder) {
    writeMaster("dlmast.mas", {record("../../../etc", 0, "950101"), record("..", 0, "950101"),
                               record("A/B.ZIP", 0, "950101"), record("OLD.ZIP", 0, "950101")});
    const KorvaRun r = runKorva(
        {"prune", "--uploaded-before", "1996-01-01", "--dry-run", "--print-paths", "/bbs/files"});
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_EQ(r.out, "/bbs/files/OLD.ZIP\n");
    for (const char* name : {"../../../etc", "..", "A/B.ZIP"})
        EXPECT_NE(r.all().find(std::string("no path printed for ") + name + ": not a file name within /bbs/files"),
                  std::string::npos)
            << r.all();
}

// What a name on the board is, as the name itself is (a link is not followed, a FIFO not read).
std::string whatIsAt(const fs::path& path) {
    const fs::file_status st = fs::symlink_status(path);
    switch (st.type()) {
        case fs::file_type::symlink:
            return "link to " + fs::read_symlink(path).string();
        case fs::file_type::fifo:
            return "fifo";
        case fs::file_type::directory:
            return "directory";
        case fs::file_type::regular: {
            const std::string bytes = readFile(path.string());
            return std::to_string(bytes.size()) + " bytes, hash " + std::to_string(std::hash<std::string>{}(bytes));
        }
        default:
            return "other";
    }
}

// Every name under the board directory and what it is, the run's step log left out.
std::map<std::string, std::string> boardSnapshot() {
    std::map<std::string, std::string> names;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.path() != "./korva.log") names[e.path().string()] = whatIsAt(e.path());
    return names;
}

// Something at a name that SQLite or korva would write through into another file, or choke on.
enum class Planted { LinkToVictim, DanglingLink, HardLinkToMaster, Fifo, Directory };

void plant(Planted what, const std::string& name) {
    switch (what) {
        case Planted::LinkToVictim:
            fs::create_symlink("victim.txt", name);
            break;
        case Planted::DanglingLink:
            fs::create_symlink("created.txt", name);
            break;
        case Planted::HardLinkToMaster:
            fs::create_hard_link("dlmast.mas", name);
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(name.c_str(), 0644), 0);
            break;
        case Planted::Directory:
            fs::create_directory(name);
            break;
    }
}

struct BoardCommand {
    const char* name;
    std::vector<std::string> args;
    bool writes;  // under the master's lock
};

const BoardCommand kBoardCommands[] = {
    {"nightly", {"nightly", "--callers-log", "callers.log"}, true},
    {"backfill", {"backfill", "--callers-log", "old.log"}, true},
    {"restore", {"restore", "--yes"}, true},
    {"prune", {"prune", "--uploaded-before", "1992-01-01", "--max-downloads", "100", "--yes"}, true},
    {"top", {"top"}, false},
};

// A board after one night, with a second night in its log, an old log for backfill, a record
// for prune and a victim file.
class SideNameTest : public BoardTest {
protected:
    void freshBoard() {
        for (const auto& e : fs::directory_iterator(".")) fs::remove_all(e.path());
        writeFile("korva.cfg", "Harbour Test Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n");
        writeMaster("dlmast.mas", {record("OLDFILE.ZIP", 0, "900101"), record("TIDECHRT.ZIP", 7, "910101")});
        writeFile("callers.log", kNight);
        ASSERT_EQ(runKorva({"nightly", "--callers-log", "callers.log"}).status, 0);
        writeFile("callers.log", kNight + kNight);
        writeFile("old.log", callLog("11-02-26", "20:00", "OTTO REED", {{'D', "KNOTS21.ZIP"}}));
        writeFile("victim.txt", "not to be written");
    }
};

struct SideNameCase {
    const char* name;
    std::string file;
    Planted planted;
    bool removedByWriters;  // else refused by every command
};

class HostileSideNameTest : public SideNameTest, public ::testing::WithParamInterface<SideNameCase> {};

// A name beside the history that is not SQLite's own file: where it holds nothing (the log's
// index, a journal that cannot be one) a writer removes it and runs as on a clean board;
// anything else, and anything at all for a reader, is refused (73) naming it, nothing changed.
TEST_P(HostileSideNameTest, IsRemovedOrRefusedNeverWrittenThrough) {
    const SideNameCase& c = GetParam();
    for (const BoardCommand& command : kBoardCommands) {
        SCOPED_TRACE(command.name);
        const bool removed = c.removedByWriters && command.writes;
        std::string cleanMaster;
        if (removed) {
            freshBoard();
            ASSERT_EQ(runKorva(command.args).status, 0);
            cleanMaster = readFile("dlmast.mas");
        }
        freshBoard();
        plant(c.planted, c.file);
        const std::map<std::string, std::string> before = boardSnapshot();

        const KorvaRun r = runKorva(command.args);
        EXPECT_EQ(readFile("victim.txt"), "not to be written");
        EXPECT_FALSE(fs::exists(fs::symlink_status("created.txt")));
        if (removed) {
            EXPECT_EQ(r.status, 0) << r.all();
            EXPECT_EQ(readFile("dlmast.mas"), cleanMaster);
            EXPECT_NE(r.log.find("removed " + c.file), std::string::npos) << r.all();
        } else {
            EXPECT_EQ(r.status, cli::kCannotCreate) << r.all();
            EXPECT_NE(r.stderr_.find("korva: " + c.file), std::string::npos) << r.all();
            EXPECT_EQ(boardSnapshot(), before);
        }
    }
}

const SideNameCase kSideNames[] = {
    {"LogLinkedToAVictim", "korva.db-wal", Planted::LinkToVictim, false},
    {"LogDanglingLink", "korva.db-wal", Planted::DanglingLink, false},
    {"LogHardLinkedToTheMaster", "korva.db-wal", Planted::HardLinkToMaster, false},
    {"LogFifo", "korva.db-wal", Planted::Fifo, false},
    {"LogDirectory", "korva.db-wal", Planted::Directory, false},
    {"IndexLinkedToAVictim", "korva.db-shm", Planted::LinkToVictim, true},
    {"IndexDanglingLink", "korva.db-shm", Planted::DanglingLink, true},
    {"IndexHardLinkedToTheMaster", "korva.db-shm", Planted::HardLinkToMaster, true},
    {"IndexFifo", "korva.db-shm", Planted::Fifo, true},
    {"IndexDirectory", "korva.db-shm", Planted::Directory, false},
    {"JournalLinkedToAVictim", "korva.db-journal", Planted::LinkToVictim, true},
    {"JournalDanglingLink", "korva.db-journal", Planted::DanglingLink, true},
    {"JournalHardLinkedToTheMaster", "korva.db-journal", Planted::HardLinkToMaster, false},
    {"JournalFifo", "korva.db-journal", Planted::Fifo, true},
    {"JournalDirectory", "korva.db-journal", Planted::Directory, false},
};

INSTANTIATE_TEST_SUITE_P(Names, HostileSideNameTest, ::testing::ValuesIn(kSideNames),
                         [](const auto& param) { return std::string(param.param.name); });

// The backups directory, or a dated copy in it, that leads elsewhere: nothing is written there,
// nor read from there into the board.
TEST_F(SideNameTest, ALinkedBackupsDirectoryOrDatedCopyIsRefusedNamingIt) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::string named;
    };
    const std::vector<std::string> nightly{"nightly", "--callers-log", "callers.log"};
    const std::vector<std::string> restore{"restore", "--yes"};
    const auto backupsElsewhere = [] {
        fs::rename("backups", "elsewhere");
        fs::create_symlink("elsewhere", "backups");
    };
    const auto backupsDangling = [] {
        fs::remove_all("backups");
        fs::create_symlink("nowhere", "backups");
    };
    // The newest pair's master copy leads to a file of whole records that korva did not write.
    const auto copyLinked = [] {
        writeMaster("victim.mas", {record("VICTIM.ZIP", 1, "990101")});
        for (const auto& e : fs::directory_iterator("backups")) {
            if (e.path().extension() != ".mas") continue;
            fs::remove(e.path());
            fs::create_symlink("../victim.mas", e.path());
        }
    };
    const Case cases[] = {
        {"backups linked elsewhere, nightly", backupsElsewhere, nightly, "backups"},
        {"backups linked elsewhere, restore", backupsElsewhere, restore, "backups"},
        {"backups a dangling link, nightly", backupsDangling, nightly, "backups"},
        {"dated copy linked elsewhere, restore", copyLinked, restore, "backups/dlmast-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        freshBoard();
        c.arrange();
        const std::map<std::string, std::string> before = boardSnapshot();
        const KorvaRun r = runKorva(c.args);
        EXPECT_EQ(r.status, cli::kCannotCreate) << r.all();
        EXPECT_NE(r.stderr_.find("korva: " + c.named), std::string::npos) << r.all();
        EXPECT_EQ(boardSnapshot(), before);
    }
}

// The history's copy for the night's pair is written at a name that a fixed hour of cron makes
// easy to guess: a link left there is removed, and the copy made exclusively, even when SQLite
// makes it page by page (a log that holds frames).
TEST_F(SideNameTest, ALinkAtTheNameOfTheNightsHistoryCopyIsNeverWrittenThrough) {
    freshBoard();
    const FixedClock noon{Date{.year = 2026, .month = 12, .day = 22}};
    const std::string copy = "backups/.korva-20261222-120000.db.new";
    fs::create_symlink("../created.txt", copy);
    fs::create_symlink("../victim.txt", copy + "-journal");
    history::Database held("korva.db", history::Database::Mode::Existing);
    held.exec("UPDATE runs SET finished = finished");  // a frame in the log, held there by this connection

    const KorvaRun r = runKorva({"nightly", "--callers-log", "callers.log"}, noon);
    ASSERT_EQ(r.status, 0) << r.all();
    EXPECT_FALSE(fs::exists(fs::symlink_status("created.txt")));
    EXPECT_EQ(readFile("victim.txt"), "not to be written");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status("backups/korva-20261222-120000.db")));
    EXPECT_EQ(history::holdsRuns("backups/korva-20261222-120000.db"), true);
}

// A log with no history beside it holds nights of a history that is gone: read into a new one
// it would garble it.  It is refused, and --new-history sets it aside with the history's name.
TEST_F(SideNameTest, ALogWithoutItsHistoryIsNeverReadIntoANewOne) {
    freshBoard();
    fs::rename("korva.db", "gone.db");
    fs::rename("backups", "gone-backups");  // a new board, whose first night would build a history
    writeFile("korva.db-wal", std::string(4096, 'w'));
    const std::map<std::string, std::string> before = boardSnapshot();
    const KorvaRun refused = runKorva({"nightly", "--callers-log", "callers.log"});
    EXPECT_EQ(refused.status, cli::kCannotCreate) << refused.all();
    EXPECT_NE(refused.stderr_.find("korva: korva.db-wal is the log of a history that is not there"), std::string::npos)
        << refused.all();
    EXPECT_EQ(boardSnapshot(), before);

    fs::rename("gone-backups", "backups");  // where korva has run, the operator starts anew
    const KorvaRun anew = runKorva({"nightly", "--callers-log", "callers.log", "--new-history"});
    ASSERT_EQ(anew.status, 0) << anew.all();
    EXPECT_FALSE(fs::exists("korva.db-wal"));
    bool setAside = false;
    for (const auto& e : fs::directory_iterator("."))
        setAside |= e.path().filename().string().starts_with("korva.db.set-aside-") &&
                    e.path().filename().string().ends_with("-wal");
    EXPECT_TRUE(setAside);
}

// On a new board an empty korva.db is set up as a new history, but never one that is a link to,
// or a second name of, an empty file elsewhere.
TEST_F(HostileBoardTest, ANewHistoryIsNeverSetUpInAnEmptyFileThatALinkLeadsTo) {
    writeFile("empty.txt", "");
    for (const bool hardLink : {false, true}) {
        SCOPED_TRACE(hardLink ? "hard link" : "symbolic link");
        fs::remove("korva.db");
        if (hardLink) fs::create_hard_link("empty.txt", "korva.db");
        else fs::create_symlink("empty.txt", "korva.db");
        const KorvaRun r = nightly();
        EXPECT_EQ(r.status, cli::kCannotCreate) << r.all();
        EXPECT_NE(r.stderr_.find("korva: korva.db is a "), std::string::npos) << r.all();
        EXPECT_EQ(readFile("empty.txt"), "");
        EXPECT_EQ(masterCounts(), (std::map<std::string, int>{{"TIDECHRT.ZIP", 7}}));
    }
}

}  // namespace
}  // namespace korva::test
