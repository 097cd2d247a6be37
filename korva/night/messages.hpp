// What korva writes on standard error: the "korva: " messages and the time-stamped log lines of a
// run, one per step.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/clock.hpp"

namespace korva::cli {

// The local time as ISO 8601 with its offset, e.g. "2026-12-22T06:50:01+01:00".
std::string isoLocalTime(std::chrono::system_clock::time_point t);

// The local time as a person reads it, e.g. "31 Dec 2026, 04:30 UTC" (the zone's abbreviation).
std::string readableLocalTime(std::chrono::system_clock::time_point t);

class Messages {
public:
    // The steps are stamped with the clock's time.
    Messages(std::ostream& err, bool terminal, const Clock& clock) : err_(err), terminal_(terminal), clock_(clock) {}
    bool terminal() const { return terminal_; }
    // "korva: <text>" as one line.
    void error(std::string_view text);
    // "<local time> korva: <text>" as one line: a step of a run.
    void step(std::string_view text);
    std::ostream& stream() { return err_; }

private:
    std::ostream& err_;
    bool terminal_;
    const Clock& clock_;
};

// A progress bar on standard error, drawn only on a terminal and only once the work has lasted a
// second, at most ten times a second; removed again when the work ends.
class Progress {
public:
    Progress(Messages& messages, std::string label, std::int64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void update(std::int64_t done);

private:
    Messages& messages_;
    std::string label_;
    std::int64_t total_;
    std::chrono::steady_clock::time_point started_, drawn_;
    bool shown_ = false;
};

}  // namespace korva::cli
