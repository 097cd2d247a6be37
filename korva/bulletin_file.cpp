/*
 * Builds the whole bulletin in memory as one string: it filters the master records by the
 * threshold, sorts them in a table, then writes title, heading, column names, rows and a closing
 * line, each ended by CR LF.
 */
#include "korva/bulletin_file.hpp"

#include "common/text.hpp"
#include "common/version.hpp"
#include "korva/core.hpp"

namespace korva::cli {

namespace {

constexpr int kBannerWidth = 79;
constexpr int kEntries = 51;

std::string colour(const char* sequence) { return std::string("\x1b") + sequence; }

}  // namespace

std::string bulletinText(const Config& config, const std::vector<MasterRecord>& master, Date today) {
    FileTable table;
    // The comparison is strict: with a threshold of 10, a file with 10 downloads stays out and one
    // with 11 goes in.
    for (const MasterRecord& r : master)
        if (r.downloads > config.minDownloads) table.addLoaded(r);
    table.sortByDownloads();

    std::string out;
    auto line = [&out](const std::string& text) { out += text + "\r\n"; };
    // The colour sequence is added after centring, since its bytes take no place on the screen and
    // would shift the text.
    line(colour("[1;33m") + centerText(config.bbsTitle, kBannerWidth));
    const std::string heading = " Korva Downloaded files as of " + std::to_string(today.month) + "-" +
                                std::to_string(today.day) + "-" + std::to_string(today.year);
    line(colour("[1;32m") + centerText(heading, kBannerWidth));
    line(" ");
    std::string header = colour("[1;31m");
    for (int k = 0; k < 3; ++k) header += "   File name       Times";
    line(header);

    const std::string entryColour = colour("[1;36m");
    const MasterRecord empty{};
    for (int entry = 0; entry < kEntries;) {
        std::string row = "   ";
        // The inner loop advances entry, so kEntries must stay a multiple of three. Past the
        // table's end the empty record fills the place, which keeps 17 rows however few files
        // qualify.
        for (int k = 0; k < 3; ++k, ++entry) {
            const MasterRecord& r = entry < table.size() ? table[entry] : empty;
            row += entryColour;
            row += r.fileName.view();
            row += "   ";
            row += rightAlign(r.downloads, 6);
            row += "   ";
        }
        line(row);
    }
    line(colour("[1;37m") + centerText(std::string("korva bulletin ") + kSuiteVersion, kBannerWidth));
    return out;
}

}  // namespace korva::cli
