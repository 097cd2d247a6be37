#include "common/bulletin_file.hpp"

#include "common/text.hpp"
#include "common/version.hpp"

namespace korva {

namespace {

constexpr const char* kEsc = "\x1b";
constexpr int kBannerWidth = 79;

// What an entry of the bulletin takes with a name of 12 characters: the name, three blanks,
// the count in six and three blanks.
constexpr std::size_t kEntryWidth = 24;

std::string colour(const char* sequence) { return std::string(kEsc) + sequence; }

// The bulletin goes to callers' terminals: its only control bytes are its own colour
// sequences.  A control byte (0-31 or 127) in a file name or the title is written as "?".
std::string printable(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 32 || ch == 127) ch = '?';
    return out;
}

}  // namespace

std::string bulletinText(std::string_view title, const FileTable& table, Date today) {
    std::string out;
    auto line = [&out](const std::string& text) {
        out += text;
        out += "\r\n";
    };
    line(colour("[1;33m") + centerText(printable(title), kBannerWidth));
    const std::string heading = " Korva Downloaded files as of " + std::to_string(today.month) + "-" +
                                std::to_string(today.day) + "-" + std::to_string(today.year);
    line(colour("[1;32m") + centerText(heading, kBannerWidth));
    line(" ");

    std::string header = colour("[1;31m");
    for (int k = 0; k < 3; ++k) header += "   File name       Times";
    line(header);

    // Rows of three entries; the places past the table's entries stay blank, so that the
    // bulletin lists only files the master file holds.
    const std::string entryColour = colour("[1;36m");
    int entry = 0;
    while (entry < kBulletinEntries) {
        std::string row = "   ";
        for (int k = 0; k < 3; ++k, ++entry) {
            row += entryColour;
            if (entry >= table.size()) {
                row.append(kEntryWidth, ' ');
                continue;
            }
            const MasterRecord& r = table[entry];
            row += printable(r.fileName.view());
            row += "   ";
            row += rightAlign(r.downloads, 6);
            row += "   ";
        }
        line(row);
    }

    line(colour("[1;37m") + centerText(std::string("korva bulletin ") + kSuiteVersion, kBannerWidth));
    return out;
}

}  // namespace korva
