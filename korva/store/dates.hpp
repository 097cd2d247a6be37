// Calendar days as the statistics use them: ISO 8601 texts (YYYY-MM-DD), the master file's
// two-digit YYMMDD, a clock's date and the periods a trend is counted in.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace korva::cli {

using Day = std::chrono::sys_days;

// "YYYY-MM-DD" of a valid date; std::nullopt for anything else.
std::optional<Day> parseIsoDay(std::string_view text);
std::string isoDay(Day day);

// The master file's YYMMDD as a day: 00-79 are 2000-2079, 80-99 are 1980-1999.  A text that is
// not six digits of a valid date has none.
std::optional<Day> masterDay(std::string_view yymmdd);

// A clock's date as a day.
Day dayOf(Date date);

enum class Period { Days, Weeks, Months };

// The first day of the period that holds `day` (weeks start on Monday, as in ISO 8601).
Day periodStart(Day day, Period period);
// The first day of the next period.
Day nextPeriod(Day start, Period period);
// The period's name: YYYY-MM-DD for a day and for a week (its Monday), YYYY-MM for a month.
std::string periodLabel(Day start, Period period);

}  // namespace korva::cli
