// Names on a board that would turn a night against it: a NUL byte in korva.cfg, links at the names
// korva creates, outputs that name the board's own files.  Each run either goes on without
// writing through the name or is refused before any file changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "korva/night/status.hpp"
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
    ASSERT_EQ(r.status, 0) << r.err;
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
    ASSERT_EQ(r.status, 0) << r.err;
    expectNightCountedOnce();
    EXPECT_FALSE(fileExists("created.txt"));
    // The night's dated backup holds the master as it stood, not list text.
    std::vector<std::string> backups;
    for (const auto& e : fs::directory_iterator("backups")) backups.push_back(e.path().string());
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
    EXPECT_EQ(r.status, cli::kCannotCreate) << r.err;
    EXPECT_NE(r.err.find("a file korva keeps on the board"), std::string::npos) << r.err;
    std::map<std::string, std::string> after;
    for (const auto& e : fs::recursive_directory_iterator("."))
        if (e.is_regular_file()) after[e.path().string()] = readFile(e.path().string());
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

}  // namespace
}  // namespace korva::test
