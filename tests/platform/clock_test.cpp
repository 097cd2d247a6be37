/*
 * Checks that parseDate takes a text only when the whole of it is a real date, and that clocks
 * made from a date give that date through both today() and now(), the latter turned into local
 * time by localNow.
 */
#include "platform/clock.hpp"

#include <gtest/gtest.h>

#include <ctime>

namespace korva {
namespace {

TEST(ClockTest, DatesAreReadOnlyWhenWholeAndValid) {
    struct Case {
        const char* text;
        bool valid;
    };
    // 2024 is a leap year and 2026 is not, so 29 February is valid in the one and refused in the
    // other.
    for (const Case& c :
         {Case{"2026-06-15", true}, Case{"2024-02-29", true}, Case{"2026-02-29", false}, Case{"2026-13-01", false},
          Case{"2026-6-15", false}, Case{"2026-06-15x", false}, Case{"2026/06/15", false}, Case{"", false}}) {
        const std::optional<Date> d = parseDate(c.text);
        EXPECT_EQ(d.has_value(), c.valid) << c.text;
    }
    const Date d = *parseDate("2024-02-29");
    EXPECT_EQ(d.year, 2024);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.day, 29);
}

// The local date and time of day of a clock's now().
std::tm localNow(const Clock& clock) {
    const std::time_t t = std::chrono::system_clock::to_time_t(clock.now());
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

TEST(ClockTest, FixedAndDatedClocksKeepTheirDateInNow) {
    const Date date{.year = 2026, .month = 3, .day = 4};
    const FixedClock fixed(date);
    const DatedClock dated(date);
    for (const Clock* clock : {static_cast<const Clock*>(&fixed), static_cast<const Clock*>(&dated)}) {
        const std::tm local = localNow(*clock);
        EXPECT_EQ(local.tm_year + 1900, 2026);
        EXPECT_EQ(local.tm_mon + 1, 3);
        EXPECT_EQ(local.tm_mday, 4);
        EXPECT_EQ(clock->today().day, 4);
    }
    // The time of day is checked for the fixed clock, which stands at noon local time; the loop
    // above compares dates alone.
    EXPECT_EQ(localNow(fixed).tm_hour, 12);
    EXPECT_EQ(localNow(fixed).tm_min, 0);
}

}  // namespace
}  // namespace korva
