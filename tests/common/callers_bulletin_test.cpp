// The callers bulletin's layout: 22 lines of 79 characters behind their colour, the two rankings
// side by side, names cut and control bytes made "?", and the short byte counts.
#include "common/callers_bulletin.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace korva {
namespace {

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        EXPECT_NE(end, std::string::npos);
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

TEST(CallersBulletinTest, TwoRankingsSideBySideInTheBulletinsLayout) {
    const std::vector<BulletinCaller> up{{"ELLEN MARSH", 12, 1234567}, {"A\x1b[2JB\x07", 3, 999}};
    std::vector<BulletinCaller> down;
    for (int i = 0; i < 20; ++i) down.push_back({"BARTHOLOMEW HOLLINGSWORTH-SMYTHE", 100 - i, 5'000'000'000});
    const std::vector<std::string> l = lines(
        callersBulletinText("Harbour\x01"
                            "Board",
                            up, down, 30, Date{.year = 2026, .month = 12, .day = 31}));
    ASSERT_EQ(l.size(), 22u);
    EXPECT_EQ(l[0].substr(0, 7), "\x1b[1;33m");
    EXPECT_NE(l[0].find("Harbour?Board"), std::string::npos);
    EXPECT_NE(l[1].find("Top callers of the last 30 days as of 12-31-2026"), std::string::npos);
    EXPECT_EQ(l[3], "\x1b[1;31m # Uploader               Files   Bytes  # Downloader             Files   Bytes");
    EXPECT_EQ(l[4], "\x1b[1;36m 1 ELLEN MARSH               12    1.2M  1 BARTHOLOMEW HOLLINGSWO   100    5.0G");
    // The only escape is each line's colour: a name's is a "?".
    EXPECT_EQ(l[5], "\x1b[1;36m 2 A?[2JB?                    3     999  2 BARTHOLOMEW HOLLINGSWO    99    5.0G");
    // Past the uploaders the left column stays blank; 17 downloaders of 20.
    EXPECT_EQ(l[20].substr(7, 40), std::string(40, ' '));
    EXPECT_EQ(l[20].substr(47, 3), "17 ");
    EXPECT_NE(l[21].find("korva callers"), std::string::npos);
    for (std::size_t i = 3; i < 21; ++i) EXPECT_EQ(l[i].size(), 7u + 79u) << i;
}

TEST(CallersBulletinTest, ShortBytes) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},
        {999, "999"},
        {1000, "1.0K"},
        {12345, "12.3K"},
        {999949, "999.9K"},
        {999950, "1.0M"},
        {4'600'000, "4.6M"},
        {1'234'000'000, "1.2G"},
        {9'223'372'036'854'775'807, "9.2E"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(shortBytes(bytes), text) << bytes;
}

}  // namespace
}  // namespace korva
