/*
 * Checks how korva.cfg becomes a Config: four text settings, one to a line, then a minimum
 * download count. Most tests pass the file's bytes to read(), which writes the file, parses it
 * into a fresh Config and returns that for comparison. A missing file is no exception at this
 * stage; it leaves configFound false, and endWithoutConfig() later turns that into an ExitRequest.
 * A malformed number does throw, as a RunError from the reading itself.
 */
#include "common/config.hpp"
#include "screens/master_steps.hpp"

#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

class ConfigTest : public test::TempDirTest {
protected:
    // The capacity limits the title alone, so tests that don't look at a long title can leave it
    // at the default.
    Config read(std::string_view bytes, std::size_t capacity = kBulletinConfigCapacity) {
        test::writeFile("korva.cfg", bytes);
        Config c;
        readShown(c, capacity);
        return c;
    }
    // As the screen programs read it: a missing file is said on the console.
    void readShown(Config& c, std::size_t capacity) {
        readConfig(c, capacity);
        if (!c.configFound) showConfigNotFound(con);
    }
    // Fresh for each test but shared by all reads within one.
    MemoryConsole con;
};

TEST_F(ConfigTest, ReadsFiveLines) {
    Config c = read("My BBS\r\nmaster.mas\r\ndl.txt\r\nbull.ans\r\n3\r\n");
    EXPECT_TRUE(c.configFound);
    EXPECT_EQ(c.bbsTitle, "My BBS");
    EXPECT_EQ(c.masterPath, "master.mas");
    EXPECT_EQ(c.downloadListPath, "dl.txt");
    EXPECT_EQ(c.bulletinPath, "bull.ans");
    EXPECT_EQ(c.minDownloads, 3);
    // A successful read must leave the console untouched.
    EXPECT_EQ(test::row(con.screen(), 1), "");
}

TEST_F(ConfigTest, MissingFileIsReportedOnALineAndEndsWithStatus2) {
    Config c;
    readShown(c, kReportConfigCapacity);
    EXPECT_FALSE(c.configFound);
    EXPECT_EQ(test::row(con.screen(), 1), "Config File not found");
    // The cursor on row 2 shows that the message ended its line.
    EXPECT_EQ(con.whereY(), 2);
    try {
        endWithoutConfig(c);
    } catch (const ExitRequest& e) {
        EXPECT_EQ(e.exitCode, kExitNoConfig);
        EXPECT_EQ(e.message, "korva.cfg: No such file or directory");
    }
}

TEST_F(ConfigTest, OnlyTheTitleIsCutPathsAreWhole) {
    const std::string title(40, 'T');
    const std::string master = "boards/the-harbour-light/files/" + std::string(250, 'm') + ".mas";
    const std::string list = std::string(44, 'd');
    const std::string bull = "/srv/bbs/" + std::string(300, 'b');
    const std::string file = title + "\r\n" + master + "\r\n" + list + "\r\n" + bull + "\r\n7\r\n";
    // The title has 40 characters, so the expected text is its first `capacity` characters; the
    // paths, some over 250 long, must come back whole under both capacities.
    for (std::size_t capacity : {kBulletinConfigCapacity, kReportConfigCapacity}) {
        Config c = read(file, capacity);
        EXPECT_EQ(c.bbsTitle, title.substr(0, capacity));
        EXPECT_EQ(c.masterPath, master);
        EXPECT_EQ(c.downloadListPath, list);
        EXPECT_EQ(c.bulletinPath, bull);
        EXPECT_EQ(c.minDownloads, 7);
    }
}

TEST_F(ConfigTest, ShortFiles) {
    // Settings past the end of the file come back as empty text and 0.
    Config three = read("a\r\nb\r\nc\r\n");
    EXPECT_EQ(three.bulletinPath, "");
    EXPECT_EQ(three.minDownloads, 0);
    // Blanks belong to the settings.
    EXPECT_EQ(read(" x \r\n").bbsTitle, " x ");
    // Lines ended by LF alone are lines too.
    Config lf = read("t\nm\nd\nb\n9\n");
    EXPECT_EQ(lf.masterPath, "m");
    EXPECT_EQ(lf.minDownloads, 9);
}

TEST_F(ConfigTest, FifthLineNumberRule) {
    const std::string head = "t\r\nm\r\nd\r\nb\r\n";
    struct Case {
        std::string fifth;
        std::int16_t value;
    };
    // Blanks around the number and words after it are ignored, and $ starts a hexadecimal number.
    // 70000 wraps to 16 bits: 70000 - 65536 = 4464. An empty fifth line is passed over for the 7
    // below it. Character 26 ends the text, so the 5 behind it is not read.
    const Case cases[] = {
        {"  25  ", 25},
        {"25 downloads", 25},
        {"$1F", 31},
        {"-3", -3},
        {"70000", 4464},
        {"\r\n7", 7},
        {"", 0},
        {"\t\x1a"
         "5",
         0},
    };
    for (const auto& c : cases) EXPECT_EQ(read(head + c.fifth + "\r\n").minDownloads, c.value) << c.fifth;
}

TEST_F(ConfigTest, AMalformedNumberNamesItsLine) {
    const std::string head = "t\r\nm\r\nd\r\nb\r\n";
    struct Case {
        std::string rest;
        const char* detail;
    };
    const Case cases[] = {
        {"two\r\n", "korva.cfg line 5: \"two\" is not a number"},
        {"\r\n\r\n 1x\r\n", "korva.cfg line 7: \"1x\" is not a number"},
        {"\n\r\r\n$G", "korva.cfg line 8: \"$G\" is not a number"},
        {"99999999999", "korva.cfg line 5: \"99999999999\" is not a number"},
        {std::string(50, 'x'), "korva.cfg line 5: \"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx...\" is not a number"},
    };
    for (const auto& c : cases) {
        try {
            read(head + c.rest);
            // Without this, a read that accepted the bad number would pass unnoticed.
            ADD_FAILURE() << "no error: " << c.rest;
        } catch (const RunError& e) {
            EXPECT_EQ(e.code(), kBadNumber);
            EXPECT_EQ(e.detail(), c.detail);
        }
    }
}

}  // namespace
}  // namespace korva
