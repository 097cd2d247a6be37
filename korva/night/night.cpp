#include "korva/night/night.hpp"

#include <algorithm>
#include <cstdio>

#include "common/download_list.hpp"
#include "korva/night/line_pipe.hpp"
#include "common/xferlog.hpp"

namespace korva::cli {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::uint32_t dayOfListLine(std::string_view line) {
    // The date is the third field: behind the second comma.
    const auto first = line.find(',');
    const auto second = first == std::string_view::npos ? first : line.find(',', first + 1);
    if (second == std::string_view::npos || second + 11 > line.size()) return 0;
    return dayOfUsDate(line.substr(second + 1, 10));
}

std::string listSafe(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c == ',' || static_cast<unsigned char>(c) < 32) c = '_';
    return out;
}

std::uint32_t dayOfUsDate(std::string_view d) {
    if (d.size() != 10) return 0;
    for (std::size_t k : {0, 1, 3, 4, 6, 7, 8, 9})
        if (!isDigit(d[k])) return 0;
    if (d[2] != '-' || d[5] != '-') return 0;
    auto number = [&d](std::size_t at, std::size_t n) {
        std::uint32_t v = 0;
        for (std::size_t k = at; k < at + n; ++k) v = v * 10 + static_cast<std::uint32_t>(d[k] - '0');
        return v;
    };
    const std::uint32_t month = number(0, 2), day = number(3, 2), year = number(6, 4);
    if (month < 1 || month > 12 || day < 1 || day > 31) return 0;
    return year * 10000 + month * 100 + day;
}

Night::Night(std::string today) : today_(std::move(today)) {
    // today is YYYY-MM-DD
    fallbackDay_ = static_cast<std::uint32_t>(std::stoul(today_.substr(0, 4)) * 10000 +
                                              std::stoul(today_.substr(5, 2)) * 100 + std::stoul(today_.substr(8, 2)));
}

void Night::readLogs(const std::vector<LogSpec>& logs, history::Database& db, Messages& messages) {
    std::map<std::string, std::vector<history::Source>> known;
    for (const LogSpec& log : logs) {
        if (!known.contains(log.kind)) known[log.kind] = db.sources(log.kind);
        SourceResult result;
        if (log.kind == kCallersLogKind) readCallersLog(log, known[log.kind], result, messages);
        else readXferlog(log, known[log.kind], result, messages);

        bool twice = false;
        for (const SourceResult& earlier : sources_)
            twice = twice || (earlier.read.source.device == result.read.source.device &&
                              earlier.read.source.inode == result.read.source.inode);
        if (twice) {
            messages.step(log.path + ": named twice; read once");
            continue;
        }
        // The sources of this kind as they stand after this read, for a later log of the run.
        auto& stored = known[log.kind];
        bool replaced = false;
        for (history::Source& s : stored) {
            if (s.id != 0 && s.id == result.read.source.id) {
                s = result.read.source;
                replaced = true;
            }
        }
        if (!replaced) stored.push_back(result.read.source);
        sources_.push_back(std::move(result));
    }
}

void Night::readCallersLog(const LogSpec& log, std::span<const history::Source> known, SourceResult& result,
                           Messages& messages) {
    CallersLogConverter converter;
    const auto start = [this, &converter](const LogRead& from) {
        // The call of an earlier run carries over to the transfers that follow it.
        converter.setCall({from.source.callDate, from.source.callTime, from.source.caller});
        setCall(converter.call());
    };
    // The lines are converted here and counted on the pipe's thread.
    LinePipe pipe([this](std::string_view listLine, std::int64_t bytes) { addLine(listLine, bytes); });
    result.read = readNewLines(
        log.kind, log.path, known, start,
        [&](std::span<const std::string_view> lines) {
            for (const std::string_view line : lines) {
                const std::string_view counted = line.substr(0, std::min(line.size(), kLogLineCapacity));
                const auto out = converter.convert(line);
                if (counted.size() >= 3 && counted[2] == '-' && !counted.starts_with("*****")) {
                    setCall(converter.call());
                    activity_.call(callCaller_, callDay_, callHour_);
                }
                if (out) {
                    const std::int64_t bytes = transferBytes(line);
                    pipe.push(*out, bytes);
                    readCallersLine(counted, bytes);
                    ++result.transfers;
                } else if (counted.size() >= 9 &&
                           (isTransferKind(counted.substr(6, 3), 'D') || isTransferKind(counted.substr(6, 3), 'U'))) {
                    readCallersLine(counted, std::nullopt);
                    ++result.aborted;  // a transfer line that lists nothing: an aborted transfer
                }
            }
        },
        &messages);
    pipe.finish();
    result.read.source.callDate = converter.call().date;
    result.read.source.callTime = converter.call().time;
    result.read.source.caller = converter.call().caller;
}

void Night::setCall(const CallersLogConverter::Call& call) {
    const std::size_t first = call.caller.find_first_not_of(' ');
    callCaller_ = first == std::string::npos ? std::string()
                                             : call.caller.substr(first, call.caller.find_last_not_of(' ') + 1 - first);
    const std::uint32_t day = dayOfUsDate(call.date);
    callDay_ = day != 0 ? day : fallbackDay_;
    const std::string_view t = call.time;
    callHour_ = t.size() >= 2 && isDigit(t[0]) && isDigit(t[1]) && (t[0] - '0') * 10 + (t[1] - '0') < 24
                    ? (t[0] - '0') * 10 + (t[1] - '0')
                    : -1;
}

void Night::readCallersLine(std::string_view line, std::optional<std::int64_t> completedBytes) {
    activity_.transfer({.caller = callCaller_,
                        .day = callDay_,
                        .hour = callHour_,
                        .source = ActivityTally::Source::Bbs,
                        .upload = isTransferKind(line.substr(6, 3), 'U'),
                        .aborted = !completedBytes,
                        .bytes = completedBytes.value_or(0)});
}

void Night::readXferlog(const LogSpec& log, std::span<const history::Source> known, SourceResult& result,
                        Messages& messages) {
    result.read = readNewLines(
        log.kind, log.path, known, nullptr,
        [&](std::span<const std::string_view> lines) {
            for (const std::string_view line : lines) readXferLine(line, result);
        },
        &messages);
}

void Night::readXferLine(std::string_view line, SourceResult& result) {
    const std::optional<XferTransfer> t = parseXferLine(line);
    if (!t) {
        // Blank lines between entries are no fault.
        if (line.find_first_not_of(" \t") != std::string_view::npos) ++result.unreadable;
        return;
    }
    if (t->kind == XferTransfer::Kind::Deleted) {
        ++result.deleted;
        return;
    }
    // An anonymous login's user field is the password it gave: the caller is "anonymous".
    const std::string caller = t->anonymous ? std::string("anonymous") : listSafe(t->user);
    const std::uint32_t day = dayOfUsDate(t->date);
    const int hour = t->time.size() >= 2 && isDigit(t->time[0]) && isDigit(t->time[1])
                         ? (t->time[0] - '0') * 10 + (t->time[1] - '0')
                         : -1;
    const bool incomplete = t->kind == XferTransfer::Kind::Incomplete;
    activity_.transfer({.caller = caller,
                        .day = day != 0 ? day : fallbackDay_,
                        .hour = hour < 24 ? hour : -1,
                        .source = ActivityTally::Source::Ftp,
                        .upload = t->kind == XferTransfer::Kind::Upload,
                        .aborted = incomplete,
                        .bytes = incomplete ? 0 : t->bytes});
    if (incomplete) {
        ++result.incomplete;
        return;
    }
    // A name cut to the master's 12 characters may meet another name cut the same way.
    const std::string cut = t->baseName.substr(0, std::min(t->baseName.size(), kListNameWidth));
    const auto [at, added] = cutNames_.emplace(cut, t->baseName);
    if (!added && at->second != t->baseName) {
        collisions_[cut].insert(at->second);
        collisions_[cut].insert(t->baseName);
    }
    addLine(formatListLine(t->kind == XferTransfer::Kind::Upload, t->user, t->date, t->time, cut), t->bytes,
            t->baseName.size() > kListNameWidth ? t->baseName : std::string());
    ++result.transfers;
}

void Night::addLine(std::string_view listLine, std::int64_t bytes, std::string_view longName) {
    if (!listPath_.empty()) {
        if (!listCreated_) {
            list_.createNew(listPath_);
            listCreated_ = true;
        }
        list_.writeLine(listLine);
    }
    const ListLine parsed = parseListLine(listLine, CountRules::Default);
    if (!parsed.hasName) return;
    if (!tableFull_ && table_.count(parsed) == FileTable::Counted::Full) tableFull_ = true;

    const std::uint32_t day = dayOfListLine(listLine);
    days_.add(parsed.name.view(), day != 0 ? day : fallbackDay_, parsed.upload, bytes);
    if (!longName.empty()) longNames_[std::string(parsed.name.view())].emplace(longName);
    ++(parsed.upload ? uploads_ : downloads_);
}

void Night::finishList() {
    if (list_.isOpen()) list_.close();
}

bool Night::nothingNew() const {
    for (const SourceResult& s : sources_)
        if (s.read.source.offset != s.read.from || !s.read.restartReason.empty()) return false;
    return true;
}

std::int64_t Night::linesRead() const {
    std::int64_t n = 0;
    for (const SourceResult& s : sources_) n += s.read.lines;
    return n;
}

std::int64_t Night::recordDays(history::Database& db) { return db.addDayRows(days_.sortedRows()); }

std::vector<history::LongName> Night::longNames() const {
    std::vector<history::LongName> out;
    for (const auto& [key, names] : longNames_)
        for (const std::string& name : names) out.push_back({.key = key, .name = name});
    return out;
}

}  // namespace korva::cli
