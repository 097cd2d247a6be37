// Names on a board that would turn a night against it: a NUL byte in korva.cfg, links at the names
// korva creates, outputs that name the board's own files.  Each run either goes on without
// writing through the name or is refused before any file changes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>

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

}  // namespace
}  // namespace korva::test
