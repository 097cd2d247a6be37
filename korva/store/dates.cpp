/*
 * Converts between day texts and sys_days, and steps through the periods of a trend. Both parsers
 * check length and digits first, then let dayOf reject impossible dates, so a bad text gives
 * std::nullopt. Period labels are cut from the ISO text.
 */
#include "korva/store/dates.hpp"

#include <cstdio>
#include <ctime>

namespace korva::cli {

namespace {

// True for an empty text too; the parsers fix the length beforehand.
bool digits(std::string_view s) {
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int number(std::string_view s) {
    int n = 0;
    for (const char c : s) n = n * 10 + (c - '0');
    return n;
}

std::optional<Day> dayOf(int year, int month, int day) {
    const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                          std::chrono::day(static_cast<unsigned>(day))};
    // The calendar check: 2023-02-29 ends here, 2024-02-29 passes.
    if (!ymd.ok()) return std::nullopt;
    return Day(ymd);
}

}  // namespace

std::optional<Day> parseIsoDay(std::string_view t) {
    if (t.size() != 10 || t[4] != '-' || t[7] != '-') return std::nullopt;
    if (!digits(t.substr(0, 4)) || !digits(t.substr(5, 2)) || !digits(t.substr(8, 2))) return std::nullopt;
    return dayOf(number(t.substr(0, 4)), number(t.substr(5, 2)), number(t.substr(8, 2)));
}

std::string isoDay(Day day) {
    const std::chrono::year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return text;
}

std::optional<Day> masterDay(std::string_view d) {
    if (d.size() != 6 || !digits(d)) return std::nullopt;
    const int yy = number(d.substr(0, 2));
    return dayOf(yy < 80 ? 2000 + yy : 1900 + yy, number(d.substr(2, 2)), number(d.substr(4, 2)));
}

// The date must exist in the calendar: the optional is dereferenced without a test.
Day dayOf(Date date) { return *dayOf(date.year, date.month, date.day); }

Day periodStart(Day day, Period period) {
    switch (period) {
        case Period::Days:
            return day;
        case Period::Weeks:
            // Weekday differences wrap to 0..6, so a Sunday goes back six days and a Monday stays.
            return day - (std::chrono::weekday(day) - std::chrono::Monday);
        case Period::Months: {
            const std::chrono::year_month_day ymd(day);
            return Day(ymd.year() / ymd.month() / 1);
        }
    }
    return day;
}

Day nextPeriod(Day start, Period period) {
    switch (period) {
        case Period::Days:
            return start + std::chrono::days(1);
        case Period::Weeks:
            return start + std::chrono::days(7);
        case Period::Months: {
            const std::chrono::year_month_day ymd(start);
            // Going to day 1 first keeps the sum valid: 31 January plus a month would be 31
            // February. December carries into the next year.
            return Day((ymd.year() / ymd.month() / 1) + std::chrono::months(1));
        }
    }
    return start;
}

std::string periodLabel(Day start, Period period) {
    std::string label = isoDay(start);
    if (period == Period::Months) label.resize(7);
    return label;
}

}  // namespace korva::cli
