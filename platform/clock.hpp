// The system date and time, behind an interface so tests can fix them.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

namespace korva {

struct Date {
    int year = 1980;
    int month = 1;
    int day = 1;
};

class Clock {
public:
    virtual ~Clock() = default;
    // The local date.
    virtual Date today() const = 0;
    // The wall-clock time (for time stamps and the names of dated files).
    virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemClock : public Clock {
public:
    Date today() const override;
    std::chrono::system_clock::time_point now() const override;
};

// A date that stands still: now() is noon of that local date.
class FixedClock : public Clock {
public:
    explicit FixedClock(Date d) : date_(d) {}
    Date today() const override { return date_; }
    std::chrono::system_clock::time_point now() const override;

private:
    Date date_;
};

// The system's time of day on a fixed date: for a run whose date is set from outside (a test of
// a whole program), while its time stamps still move on.
class DatedClock : public Clock {
public:
    explicit DatedClock(Date d) : date_(d) {}
    Date today() const override { return date_; }
    std::chrono::system_clock::time_point now() const override;

private:
    Date date_;
};

// "YYYY-MM-DD" of a valid date; std::nullopt for anything else.
std::optional<Date> parseDate(std::string_view text);

}  // namespace korva
