// What korva writes on standard error: the "korva: " messages and the time-stamped log lines of a
// run, one per step.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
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
    // "<local time> korva: <text>" as one line: a step of a run, written to the run's log.
    void step(std::string_view text);
    // "<local time> korva: warning: <text>": a step that the operator should see, written to the
    // run's log and to standard error.
    void warning(std::string_view text);
    // From here on the steps go to `log` (one line at a time, with its line end) instead of
    // standard error, or as well with `alsoOnStderr`; warnings and errors go to both.  Null:
    // back to standard error.
    void logTo(std::function<void(std::string_view line)> log, bool alsoOnStderr = false) {
        log_ = std::move(log);
        tee_ = alsoOnStderr;
    }
    bool warned() const { return warned_; }
    std::ostream& stream() { return err_; }

private:
    std::string stamped(std::string_view text) const;

    std::ostream& err_;
    std::function<void(std::string_view)> log_;
    bool tee_ = false;
    bool warned_ = false;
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
