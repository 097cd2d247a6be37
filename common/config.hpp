// The configuration file "korva.cfg": five lines read once per run from the current directory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/files.hpp"

namespace korva {

// How many characters of the title (line 1) a program keeps.  The paths of lines 2 to 4 are
// kept whole in both programs.
constexpr std::size_t kReportConfigCapacity = 255;
constexpr std::size_t kBulletinConfigCapacity = 30;

// Exit status of a run that ends because korva.cfg could not be opened: it did nothing, and a
// nightly job must not take that for success.
constexpr int kExitNoConfig = 2;

struct Config {
    std::string bbsTitle;
    std::string masterPath;
    std::string downloadListPath;
    std::string bulletinPath;
    std::int16_t minDownloads = 0;
    bool configFound = false;
    int openError = 0;  // errno of the failed open when configFound is false
};

// Reads "korva.cfg" into `config`, keeping at most `titleCapacity` characters of the title.
// When the file cannot be opened, leaves configFound false (and the system's errno in
// openError): the program then says so.  A fifth line that is not a number ends the run with
// error 106.
void readConfig(Config& config, std::size_t titleCapacity);

// Ends the run after korva.cfg was not found (ExitRequest): exit status kExitNoConfig and
// "korva.cfg: <the system's message>" as the last line on standard error; the screen stays.
[[noreturn]] void endWithoutConfig(const Config& config);

// The number rule: skips every character of code 32 or less (across line ends); at the end of
// the data the number is 0; otherwise the run up to the next such character must be a number
// (see parseNumber) or the run ends with error 106, naming korva.cfg's line of the run.  `line`
// is the number of the line the reader stands on.  Returns the low 16 bits.
std::int16_t readNumber(TextReader& in, int line);

}  // namespace korva
