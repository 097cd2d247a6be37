// What korva writes on standard error: the "korva: " messages and the time-stamped log lines of a
// run, one per step.
#pragma once

#include <chrono>
#include <ostream>
#include <string>
#include <string_view>

namespace korva::cli {

// The local time as ISO 8601 with its offset, e.g. "2026-12-22T06:50:01+01:00".
std::string isoLocalTime(std::chrono::system_clock::time_point t);

class Messages {
public:
    explicit Messages(std::ostream& err) : err_(err) {}
    // "korva: <text>" as one line.
    void error(std::string_view text);
    // "<local time> korva: <text>" as one line: a step of a run.
    void step(std::string_view text);
    std::ostream& stream() { return err_; }

private:
    std::ostream& err_;
};

}  // namespace korva::cli
