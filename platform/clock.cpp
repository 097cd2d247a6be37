/*
 * Gives the current date and time in local terms, either from the system or pinned to a chosen
 * date, and parses such a date from text. Both pinned clocks build their time point through the
 * same helper, which puts a time of day on a date and converts it with the machine's time zone.
 */
#include "platform/clock.hpp"

#include <ctime>

namespace korva {

namespace {

std::tm localTm(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    return local;
}

// The local time on `date` at the given time of day.
std::chrono::system_clock::time_point onDate(Date date, std::tm timeOfDay) {
    timeOfDay.tm_year = date.year - 1900;
    timeOfDay.tm_mon = date.month - 1;
    timeOfDay.tm_mday = date.day;
    // A negative value makes mktime work out whether daylight saving time holds on that date,
    // instead of trusting the flag copied from another day.
    timeOfDay.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&timeOfDay));
}

}  // namespace

Date SystemClock::today() const {
    const std::tm local = localTm(now());
    return Date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

std::chrono::system_clock::time_point SystemClock::now() const { return std::chrono::system_clock::now(); }

std::chrono::system_clock::time_point FixedClock::now() const {
    std::tm noon{};
    noon.tm_hour = 12;
    return onDate(date_, noon);
}

std::chrono::system_clock::time_point DatedClock::now() const {
    const auto real = std::chrono::system_clock::now();
    const auto second = std::chrono::floor<std::chrono::seconds>(real);
    // std::tm holds whole seconds, so the fraction cut off by floor is added back; time stamps
    // within one second still differ.
    return onDate(date_, localTm(real)) + (real - second);
}

std::optional<Date> parseDate(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    int parts[3] = {0, 0, 0};
    const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int i = 0; i < 3; ++i) {
        for (std::size_t k = starts[i]; k < starts[i] + lengths[i]; ++k) {
            if (text[k] < '0' || text[k] > '9') return std::nullopt;
            parts[i] = parts[i] * 10 + (text[k] - '0');
        }
    }
    // Digits alone would let 2023-02-29 through; ok() checks the day against the month and leap
    // year.
    const std::chrono::year_month_day ymd{std::chrono::year(parts[0]),
                                          std::chrono::month(static_cast<unsigned>(parts[1])),
                                          std::chrono::day(static_cast<unsigned>(parts[2]))};
    if (!ymd.ok()) return std::nullopt;
    return Date{parts[0], parts[1], parts[2]};
}

}  // namespace korva
