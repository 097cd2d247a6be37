/*
 * Formats and writes the lines for standard error; step() takes its stamp from isoLocalTime,
 * error() has none.
 */
#include "korva/messages.hpp"

#include <ctime>

namespace korva::cli {

std::string isoLocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    // Fills the caller's own tm, where localtime would share a static one between threads.
    localtime_r(&seconds, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime writes the offset as +hhmm; ISO 8601's extended form wants +hh:mm.
    const std::string_view s = stamp;
    if (s.size() < 5) return std::string(s);
    std::string out(s.substr(0, s.size() - 2));
    out += ':';
    out += s.substr(s.size() - 2);
    return out;
}

void Messages::error(std::string_view text) {
    // Flushed at once, so the line is out even if the process dies right after.
    err_ << "korva: " << text << '\n' << std::flush;
}

void Messages::step(std::string_view text) {
    err_ << isoLocalTime(std::chrono::system_clock::now()) << " korva: " << text << '\n' << std::flush;
}

}  // namespace korva::cli
