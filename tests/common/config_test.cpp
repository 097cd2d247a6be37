#include "common/config.hpp"

#include <gtest/gtest.h>

#include "platform/error.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

class ConfigTest : public test::TempDirTest {
protected:
    Config read(std::string_view bytes, std::size_t capacity = kBulletinConfigCapacity) {
        test::writeFile("korva.cfg", bytes);
        Config c;
        readConfig(con, c, capacity);
        return c;
    }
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
    EXPECT_EQ(test::row(con.screen(), 1), "");
}

TEST_F(ConfigTest, MissingFileIsReportedOnALine) {
    Config c;
    readConfig(con, c, kReportConfigCapacity);
    EXPECT_FALSE(c.configFound);
    EXPECT_EQ(test::row(con.screen(), 1), "Config File not found");
    EXPECT_EQ(con.whereY(), 2);
}

TEST_F(ConfigTest, CapacitiesAndShortFiles) {
    std::string title(40, 'T');
    EXPECT_EQ(read(title + "\r\n").bbsTitle.size(), 30u);
    EXPECT_EQ(read(title + "\r\n", kReportConfigCapacity).bbsTitle.size(), 40u);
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
    const Case cases[] = {
        {"  25  ", 25}, {"25 downloads", 25}, {"$1F", 31}, {"-3", -3},
        {"70000", 4464}, {"\r\n7", 7}, {"", 0}, {"\t\x1a" "5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(read(head + c.fifth + "\r\n").minDownloads, c.value) << c.fifth;
    try {
        read(head + "abc\r\n");
        ADD_FAILURE() << "no error";
    } catch (const RunError& e) {
        EXPECT_EQ(e.code(), kBadNumber);
    }
}

}  // namespace
}  // namespace korva
