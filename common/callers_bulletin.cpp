/*
 * Builds the callers bulletin as one string, each line ended by CR LF and put together from
 * fixed-width parts. callersBulletinText asks half for the same rank in both lists, and half masks
 * and cuts the name and has shortBytes squeeze the byte count. Nothing here sorts or keeps state
 * between calls, so the lists are shown in the order they come.
 */
#include "common/callers_bulletin.hpp"

#include <cstdio>

#include "common/text.hpp"
#include "common/version.hpp"

namespace korva {

namespace {

// Two halves of 39 characters and the blank between them.
constexpr int kBannerWidth = 79;
constexpr std::size_t kNameWidth = 22;

std::string colour(const char* sequence) { return std::string("\x1b") + sequence; }

// The cast matters where char is signed: bytes from 128 up would compare as negative and turn into
// "?".
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '?';
    return out;
}

// One half of a row: rank, name, files and bytes in 39 characters; blank past the list.
std::string half(const std::vector<BulletinCaller>& list, int at) {
    if (at >= static_cast<int>(list.size())) return std::string(39, ' ');
    const BulletinCaller& c = list[static_cast<std::size_t>(at)];
    std::string name = printable(c.name).substr(0, kNameWidth);
    name.resize(kNameWidth, ' ');
    // The widths add up to the 39 of a blank half: 2 + 1 + 22 + 1 + 5 + 1 + 7.
    return rightAlign(at + 1, 2) + " " + name + " " + rightAlign(c.files, 5) + " " + rightAlign(shortBytes(c.bytes), 7);
}

}  // namespace

std::string shortBytes(std::int64_t bytes) {
    if (bytes < 1000) return std::to_string(bytes);
    static constexpr char kUnits[] = {'K', 'M', 'G', 'T', 'P', 'E'};
    double v = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // From 999.95 on, one decimal would round to "1000.0", so the next unit is taken: 999950 gives
    // "1.0M".
    while (v >= 999.95 && unit + 1 < sizeof kUnits) {
        v /= 1000;
        ++unit;
    }
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%c", v, kUnits[unit]);
    return text;
}

std::string callersBulletinText(std::string_view title, const std::vector<BulletinCaller>& uploaders,
                                const std::vector<BulletinCaller>& downloaders, int days, Date today) {
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    // The colour goes on after centring, so its escape bytes do not count towards the width.
    line(colour("[1;33m") + centerText(printable(title), kBannerWidth));
    const std::string heading = " Top callers of the last " + std::to_string(days) + " days as of " +
                                std::to_string(today.month) + "-" + std::to_string(today.day) + "-" +
                                std::to_string(today.year);
    line(colour("[1;32m") + centerText(heading, kBannerWidth));
    line(" ");
    line(colour("[1;31m") + " # Uploader               Files   Bytes  # Downloader             Files   Bytes");
    const std::string rowColour = colour("[1;36m");
    for (int r = 0; r < kCallersBulletinRows; ++r) line(rowColour + half(uploaders, r) + " " + half(downloaders, r));
    line(colour("[1;37m") + centerText(std::string("korva callers ") + kSuiteVersion, kBannerWidth));
    return out;
}

}  // namespace korva
