#include "common/xferlog.hpp"

#include <array>
#include <vector>

#include "common/download_list.hpp"

namespace korva {

namespace {

constexpr std::size_t kTimeWords = 5;
constexpr std::size_t kFieldsAfterName = 9;
constexpr std::size_t kCallerWidth = 25;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::optional<XferTransfer> parseXferLine(std::string_view line) {
    const std::vector<std::string_view> w = words(line);
    if (w.size() < kTimeWords + 3 + 1 + kFieldsAfterName) return std::nullopt;

    // The date: month name, day, HH:MM:SS, four-digit year.
    int month = 0;
    for (std::size_t m = 0; m < kMonths.size(); ++m)
        if (w[1] == kMonths[m]) month = static_cast<int>(m) + 1;
    const std::string_view day = w[2], clock = w[3], year = w[4];
    if (month == 0 || !isDigits(day) || day.size() > 2 || year.size() != 4 || !isDigits(year)) return std::nullopt;
    if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;

    const std::size_t n = w.size();
    const std::string_view direction = w[n - 7], user = w[n - 5], status = w[n - 1];
    XferTransfer t;
    if (status == "i") t.kind = XferTransfer::Kind::Incomplete;
    else if (status != "c") return std::nullopt;
    if (direction == "d") t.kind = XferTransfer::Kind::Deleted;
    else if (direction != "o" && direction != "i") return std::nullopt;
    else if (t.kind != XferTransfer::Kind::Incomplete)
        t.kind = direction == "o" ? XferTransfer::Kind::Download : XferTransfer::Kind::Upload;

    // The file name: the words between the size and the nine fields behind it.
    const char* first = w[kTimeWords + 3].data();
    const char* last = w[n - kFieldsAfterName - 1].data() + w[n - kFieldsAfterName - 1].size();
    const std::string_view path(first, static_cast<std::size_t>(last - first));
    const auto slash = path.rfind('/');
    t.baseName = std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
    if (t.baseName.empty()) return std::nullopt;

    char date[11];
    date[0] = static_cast<char>('0' + month / 10);
    date[1] = static_cast<char>('0' + month % 10);
    date[2] = '-';
    date[3] = day.size() == 2 ? day[0] : '0';
    date[4] = day.back();
    date[5] = '-';
    for (int k = 0; k < 4; ++k) date[6 + k] = year[static_cast<std::size_t>(k)];
    t.date.assign(date, 10);
    t.time = std::string(clock.substr(0, 5));
    t.user = std::string(user);
    t.anonymous = w[n - 6] == "a";
    const std::string_view size = w[kTimeWords + 2];
    if (isDigits(size) && size.size() <= 18) {
        for (const char c : size) t.bytes = t.bytes * 10 + (c - '0');
    }
    return t;
}

std::string formatListLine(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                           std::string_view name) {
    std::string line(upload ? kUploadKind : kDownloadKind);
    line += ',';
    std::string who(caller.substr(0, kCallerWidth - 1));
    who += ' ';
    line += who;
    line += ',';
    line += date;
    line += ',';
    line += time;
    line += ',';
    line += name.substr(0, kListNameWidth);
    line += ',';
    line += kListLineTail;
    line.resize(kListLineLength, ' ');
    return line;
}

}  // namespace korva
