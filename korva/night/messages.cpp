/*
 * Formats local times and writes korva's messages and its progress bar to the error stream, with
 * the run's log as a second way out. Steps and warnings pass through one function that stamps,
 * escapes and ends the line, and the log function, while one is set, decides where a step goes.
 * The bar draws on the same stream and redraws itself in place until its destructor wipes it.
 */
#include "korva/night/messages.hpp"

#include "korva/store/names.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

namespace korva::cli {

std::string isoLocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[40];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S%z", &local);
    // strftime writes the offset as +hhmm; ISO 8601's extended form wants +hh:mm.
    const std::string_view s = stamp;
    if (s.size() < 5) return std::string(s);
    // The colon goes before the last two digits: +0100 becomes +01:00.
    std::string out(s.substr(0, s.size() - 2));
    out += ':';
    out += s.substr(s.size() - 2);
    return out;
}

std::string readableLocalTime(std::chrono::system_clock::time_point t) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::snprintf(text, sizeof text, "%d %s %d, %02d:%02d %s", local.tm_mday, kMonths[local.tm_mon % 12],
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_zone != nullptr ? local.tm_zone : "");
    // A null or empty zone leaves the format's last blank behind, which is dropped here.
    std::string out = text;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The names and paths in a message come from the board's files and logs: written escaped.
std::string Messages::stamped(std::string_view text) const {
    std::string line = isoLocalTime(clock_.now());
    line += " korva: ";
    line += escapeControls(text);
    line += '\n';
    return line;
}

void Messages::error(std::string_view text) {
    err_ << "korva: " << escapeControls(text) << '\n' << std::flush;
    // Only the log's copy bears the time; the error stream gets the bare message. An error leaves
    // warned_ as it is.
    if (log_) log_(stamped(std::string("error: ") + std::string(text)));
}

void Messages::step(std::string_view text) {
    if (log_) log_(stamped(text));
    if (!log_ || tee_) err_ << stamped(text) << std::flush;
}

void Messages::warning(std::string_view text) {
    warned_ = true;
    // Stamped once, so that both copies bear the same time.
    const std::string line = stamped("warning: " + std::string(text));
    if (log_) log_(line);
    err_ << line << std::flush;
}

Progress::Progress(Messages& messages, std::string label, std::int64_t total)
    : messages_(messages), label_(std::move(label)), total_(total), started_(std::chrono::steady_clock::now()) {}

Progress::~Progress() {
    if (shown_) messages_.stream() << "\r\x1b[K" << std::flush;
}

void Progress::update(std::int64_t done) {
    if (!messages_.terminal() || total_ <= 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - started_ < std::chrono::seconds(1)) return;
    // drawn_ means something only after a first drawing, hence the test of shown_ before it.
    if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
    constexpr int kWidth = 30;
    // Capped at 1, since a larger part would make the count of blanks below negative. With 50 done
    // of 200, part is 0.25: 7 of the 30 places are filled (7.5 cut down) and 25% is shown.
    const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total_));
    const int filled = static_cast<int>(part * kWidth);
    messages_.stream() << "\rkorva: " << label_ << " [" << std::string(static_cast<std::size_t>(filled), '#')
                       << std::string(static_cast<std::size_t>(kWidth - filled), ' ') << "] "
                       << static_cast<int>(part * 100) << "%" << std::flush;
    shown_ = true;
    drawn_ = now;
}

}  // namespace korva::cli
