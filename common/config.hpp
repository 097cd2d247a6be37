// The configuration file "korva.cfg": five lines read once per run from the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/console.hpp"
#include "platform/files.hpp"

namespace korva {

// How many characters of each text line a program keeps.
constexpr std::size_t kReportConfigCapacity = 255;
constexpr std::size_t kBulletinConfigCapacity = 30;

struct Config {
    std::string bbsTitle;
    std::string masterPath;
    std::string downloadListPath;
    std::string bulletinPath;
    std::int16_t minDownloads = 0;
    bool configFound = false;
};

// Reads "korva.cfg" into `config`, keeping at most `capacity` characters of each text line.
// When the file cannot be opened, writes "Config File not found" as a line on the console and
// leaves configFound false.  A fifth line that is not a number ends the run with error 106.
void readConfig(Console& console, Config& config, std::size_t capacity);

// The number rule: skips every character of code 32 or less (across line ends); at the end of
// the data the number is 0; otherwise the run up to the next such character must be a number
// (see parseNumber) or the run ends with error 106.  Returns the low 16 bits.
std::int16_t readNumber(TextReader& in);

}  // namespace korva
