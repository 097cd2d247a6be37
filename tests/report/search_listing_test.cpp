// The name search listing on random master files, printed and on the screen, against a plain
// model of its text: names that do and do not hold the text, text in the bytes behind a name's
// length, length bytes above the capacity, odd dates and counts, page breaks and the printer's
// buffer filled many times over.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/text.hpp"
#include "listing_fixture.hpp"
#include "report/listing_text.hpp"

namespace korva::test {
namespace {

// Few characters, so that names often hold the text looked for; lower case ones never match
// the text, which is made capitals.
constexpr std::string_view kAlphabet = "AB.Zab9 \xe9";

std::string randomText(std::mt19937& rng, std::size_t length) {
    std::string s;
    for (std::size_t k = 0; k < length; ++k) s += kAlphabet[rng() % kAlphabet.size()];
    return s;
}

// A master file of `count` records as raw bytes: every byte behind a length is filled too, and
// some length bytes are above the capacity.
std::string randomMaster(std::mt19937& rng, int count) {
    std::string bytes;
    for (int k = 0; k < count; ++k) {
        std::string r(kMasterRecordSize, '\0');
        r[0] = static_cast<char>(rng() % 8 == 0 ? 13 + rng() % 243 : rng() % 13);
        const std::string name = randomText(rng, 12);
        r.replace(1, 12, name);
        const auto downloads = static_cast<std::uint16_t>(rng() % 4 == 0 ? rng() : rng() % 12);
        r[13] = static_cast<char>(downloads & 0xFF);
        r[14] = static_cast<char>(downloads >> 8);
        r[15] = static_cast<char>(rng() % 6 == 0 ? rng() % 256 : rng() % 2 == 0 ? 6 : rng() % 7);
        for (int d = 0; d < 6; ++d) r[16 + d] = static_cast<char>('0' + rng() % 10);
        bytes += r;
    }
    return bytes;
}

// The entries of the records whose names hold `text` (already in capitals), in the listing's
// layout; `dateTrail` is the printer's or the screen's.
std::vector<std::string> modelEntries(const std::string& master, const std::string& text, std::string_view dateTrail) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at + kMasterRecordSize <= master.size(); at += kMasterRecordSize) {
        const auto r = MasterRecord::decode(reinterpret_cast<const std::uint8_t*>(master.data() + at));
        const std::string name = r.fileName.str();
        if (name.find(text) == std::string::npos) continue;
        const std::string date = r.uploadDate.empty() ? std::string(6, ' ') : r.uploadDate.str();
        out.push_back(name + "   " + dateText(date) + std::string(dateTrail) + leftPad(std::to_string(r.downloads), 8) +
                      "    ");
    }
    return out;
}

// The printed listing: heading and spacer, two entries to a line, a form feed and the header
// again after more than sixty lines, the total behind the last entry, the closing form feed.
std::string modelPrinted(const std::string& master, const std::string& text) {
    const std::string header = centerText(cut("Searching for " + text, 255), 79) + "\r\n \r\n";
    std::string out = header;
    int onLine = 0, lines = 0;
    std::size_t listed = 0;
    const std::vector<std::string> entries = modelEntries(master, text, "    ");
    // Every record is followed by the page check, whether it is listed or not; the listed ones
    // come in file order, so the check after a record sees the lines of the entries before it.
    for (std::size_t at = 0; at + kMasterRecordSize <= master.size(); at += kMasterRecordSize) {
        const auto r = MasterRecord::decode(reinterpret_cast<const std::uint8_t*>(master.data() + at));
        if (r.fileName.str().find(text) != std::string::npos) {
            out += entries[listed++];
            if (++onLine == 2) {
                onLine = 0;
                out += "\r\n";
                ++lines;
            }
        }
        if (lines > 60) {
            out += "\f\r\n" + header;
            lines = 0;
        }
    }
    return out + "Total records   " + std::to_string(listed) + "\r\n\f\r\n";
}

struct SearchCase {
    int records;
    // The text typed: taken from a record's bytes when `fromRecord`, else random of this length.
    bool fromRecord;
    std::size_t length;
};

class SearchListing : public ReportRunTest {
protected:
    // The text to type for a case: a piece of some record's twelve name bytes, in lower case
    // half of the time, or random text.
    static std::string typedText(std::mt19937& rng, const std::string& master, const SearchCase& c) {
        if (!c.fromRecord || master.empty()) return randomText(rng, c.length);
        const std::size_t record = rng() % (master.size() / kMasterRecordSize);
        // Mostly a piece within the name's length, sometimes one that reaches behind it.
        const std::size_t size = std::min<std::size_t>(static_cast<std::uint8_t>(master[record * kMasterRecordSize]),
                                                       12);
        const std::size_t within = size > 0 && rng() % 4 != 0 ? size : 12;
        const std::size_t from = rng() % within, length = 1 + rng() % (within - from);
        std::string s = master.substr(record * kMasterRecordSize + 1 + from, length);
        for (char& ch : s)
            if (ch == '\0') ch = 'A';  // a key of 0 is no character
        if (rng() % 2 == 0)
            for (char& ch : s)
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
        return s;
    }
};

TEST_F(SearchListing, PrintedBytesAreTheModelsOnRandomMasterFiles) {
    std::mt19937 rng(20240611);
    writeConfig();
    const std::vector<SearchCase> cases = {
        {0, false, 1},    {1, true, 0},     {7, true, 0},     {120, true, 0},   {121, false, 0}, {123, false, 0},
        {244, false, 0},  {300, true, 0},   {500, false, 1},  {500, false, 2},  {700, true, 0},  {700, true, 0},
        {900, false, 12}, {900, false, 13}, {400, false, 40}, {9000, false, 0}, {9000, true, 0},
    };
    for (const SearchCase& c : cases) {
        const std::string master = randomMaster(rng, c.records);
        const std::string typed = typedText(rng, master, c);
        SCOPED_TRACE(std::to_string(c.records) + " records, text \"" + typed + "\"");
        writeFile("dlmast.mas", master);
        writeFile("LPT1", "earlier\r\n");
        ASSERT_EQ(run(" 6p" + typed + "\r q"), 0);
        const std::string text = upperCase(typed);
        const std::string expected = "earlier\r\n" + modelPrinted(master, text);
        const std::string got = readFile("LPT1");
        ASSERT_EQ(got.size(), expected.size());
        ASSERT_TRUE(got == expected) << "first difference at byte "
                                     << std::mismatch(got.begin(), got.end(), expected.begin()).first - got.begin();
    }
}

// On the screen: the first page's rows and the total, with names of printable characters.
TEST_F(SearchListing, ScreenRowsAreTheModelsOnRandomMasterFiles) {
    std::mt19937 rng(7);
    writeConfig();
    for (int round = 0; round < 12; ++round) {
        std::string master = randomMaster(rng, 40 + round * 5);
        for (std::size_t at = 0; at < master.size(); at += kMasterRecordSize)
            for (std::size_t k = 1; k <= 12; ++k)
                if (master[at + k] == '\0') master[at + k] = '_';
        const std::string typed = typedText(rng, master, {0, round % 3 != 0, static_cast<std::size_t>(round % 4)});
        SCOPED_TRACE("text \"" + typed + "\"");
        writeFile("dlmast.mas", master);
        const std::vector<std::string> entries = modelEntries(master, upperCase(typed), "    ");
        ASSERT_EQ(run(" 6s" + typed + "\r"), kKeysRanOut);
        // Eighteen full lines show on any first page; a nineteenth pauses it for a key.
        const std::size_t shown = std::min<std::size_t>(entries.size(), 36);
        for (std::size_t e = 0; e < shown; e += 2) {
            std::string line = entries[e] + (e + 1 < shown ? entries[e + 1] : "");
            while (!line.empty() && line.back() == ' ') line.pop_back();
            EXPECT_EQ(rowAt(3 + static_cast<int>(e / 2)), line);
        }
        if (entries.size() >= 38) continue;
        EXPECT_EQ(shownTotal(), static_cast<long>(entries.size()));
    }
}

}  // namespace
}  // namespace korva::test
