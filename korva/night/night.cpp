#include "korva/night/night.hpp"

#include <algorithm>
#include <cstdio>

#include "common/download_list.hpp"
#include "korva/night/line_pipe.hpp"
#include "common/xferlog.hpp"
#include <set>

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

namespace {

// Whether a callers-log date line's MM-DD-YY is a calendar day (a two-digit year is 1980-2079).
bool isCallDate(std::string_view line) {
    if (line.size() < 8 || line[2] != '-' || line[5] != '-') return false;
    for (const std::size_t k : {0, 1, 3, 4, 6, 7})
        if (!isDigit(line[k])) return false;
    auto two = [&line](std::size_t at) { return (line[at] - '0') * 10 + (line[at + 1] - '0'); };
    const int yy = two(6);
    return isListableDay(yy < 80 ? 2000 + yy : 1900 + yy, two(0), two(3));
}

bool isDateLine(std::string_view line) { return line.size() >= 3 && line[2] == '-' && !line.starts_with("*****"); }

bool isTransferLine(std::string_view line) {
    return line.size() >= 9 && (isTransferKind(line.substr(6, 3), 'D') || isTransferKind(line.substr(6, 3), 'U'));
}

}  // namespace

// The newest time of change of a log's files as this night leaves it.  A night that found none
// of them (and knew none) makes it 0: every file that comes later is newer than what was seen.
// (A history of the first schema knows no time: null, and only the remembered log tells.)
static std::optional<std::int64_t> newestSeen(const LogRead& read, const history::LogPath& path) {
    if (read.newestMtime) return read.newestMtime;
    if (path.newestMtime) return path.newestMtime;
    return read.files.empty() ? std::optional<std::int64_t>(0) : std::nullopt;
}

void Night::readLogs(const std::vector<LogSpec>& logs, history::Database& db, Messages& messages, bool followRotated) {
    known_ = std::make_unique<KnownLogs>(db.sources());
    // A log named as well as one of its rotated files (CALLERS.LOG and CALLERS.LOG.1) is read
    // first, so that its files are read oldest first and a call carries on into the next file.
    const auto isRotatedName = [&logs](const LogSpec& log) {
        return std::any_of(logs.begin(), logs.end(), [&log](const LogSpec& other) {
            return other.kind == log.kind && log.path.size() > other.path.size() + 1 &&
                   log.path.starts_with(other.path) &&
                   (log.path[other.path.size()] == '.' || log.path[other.path.size()] == '-');
        });
    };
    std::vector<LogSpec> ordered(logs);
    std::stable_partition(ordered.begin(), ordered.end(), [&](const LogSpec& log) { return !isRotatedName(log); });
    std::set<std::pair<std::string, std::string>> named;
    for (const LogSpec& log : ordered) {
        if (!named.insert({log.kind, log.path}).second) continue;  // named twice: read once
        history::LogPath path =
            db.logPath(log.kind, log.path).value_or(history::LogPath{.kind = log.kind, .path = log.path});
        const bool known = db.logPath(log.kind, log.path).has_value();
        lastPath_ = known ? std::optional<history::LogPath>(path) : std::nullopt;
        if (log.kind == kCallersLogKind) readCallersLog(log, path, followRotated, messages);
        else readXferlog(log, path, followRotated, messages);
        logPaths_.push_back(std::move(path));
    }
    // A log's file that is no longer among its files is forgotten (a night sees them all).
    if (followRotated) {
        for (std::size_t i = 0; i < known_->entries().size(); ++i) {
            const history::Source& s = known_->entries()[i];
            if (s.id != 0 && !known_->found(i) && named.contains({s.kind, s.path})) forgotten_.push_back(s.id);
        }
    }
}

void Night::readCallersLog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages) {
    CallersLogConverter converter;
    bool skipping = false;  // the call's date line held an impossible date
    // The lines are converted here and counted on the pipe's thread.
    LinePipe pipe([this](std::string_view listLine, std::int64_t bytes) { addLine(listLine, bytes); });
    LogLines out{.begin =
                     [&](const FileRead& file) {
                         // The call of an earlier run (or of the file before) carries over to
                         // the transfers that follow it.
                         converter.setCall({file.call.callDate, file.call.callTime, file.call.caller});
                         setCall(converter.callView());
                         skipping = file.call.callSkipped;
                         sources_.push_back({.kind = log.kind, .read = file});
                     },
                 .lines =
                     [&](std::span<const std::string_view> lines) {
                         SourceResult& result = sources_.back();
                         for (const std::string_view line : lines) {
                             if (isDateLine(line)) {
                                 skipping = !isCallDate(line);
                                 if (skipping) {
                                     ++result.badDates;
                                     continue;
                                 }
                             }
                             if (skipping) {
                                 if (isTransferLine(line)) ++result.badDates;
                                 continue;
                             }
                             const auto listed = converter.convert(line);
                             if (isDateLine(line)) {
                                 setCall(converter.callView());
                                 activity_.call(callCaller_, callDay_, callHour_);
                             }
                             const std::string_view counted = line.substr(0, std::min(line.size(), kLogLineCapacity));
                             if (listed) {
                                 const std::int64_t bytes = transferBytes(line);
                                 pipe.push(*listed, bytes);
                                 readCallersLine(counted, bytes);
                                 ++result.transfers;
                             } else if (isTransferLine(line)) {
                                 readCallersLine(counted, std::nullopt);
                                 ++result.aborted;  // a transfer line that lists nothing: an aborted transfer
                             }
                         }
                     },
                 .end =
                     [&](history::Source& source) {
                         const CallersLogConverter::Call call = converter.call();
                         source.callDate = call.date;
                         source.callTime = call.time;
                         source.caller = call.caller;
                         source.callSkipped = skipping;
                     }};
    const std::size_t first = sources_.size();
    const LogRead read = readLog(log.kind, log.path, followRotated, lastPath_, *known_, out, &messages);
    pipe.finish();
    place(read, first, log);
    path.newestMtime = newestSeen(read, path);
    // The call at the end of the newest file read (or known) of the log.
    for (auto it = read.files.rbegin(); it != read.files.rend(); ++it) {
        if (it->entry == FileRead::kNoEntry) continue;
        const history::Source& s = known_->entries()[it->entry];
        path.callDate = s.callDate;
        path.callTime = s.callTime;
        path.caller = s.caller;
        path.callSkipped = s.callSkipped;
        break;
    }
}

void Night::setCall(const CallersLogConverter::CallView& call) {
    // The caller's name without the blanks around it.
    std::string_view name = call.caller;
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string_view::npos ? std::string_view()
                                           : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    callCaller_ = activity_.caller(name);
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

void Night::readXferlog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages) {
    // The lines are taken apart here and their list lines counted on the pipe's thread.
    LinePipe pipe([this](std::string_view listLine, std::int64_t bytes) { addLine(listLine, bytes); });
    LogLines out{.begin = [&](const FileRead& file) { sources_.push_back({.kind = log.kind, .read = file}); },
                 .lines =
                     [&](std::span<const std::string_view> lines) {
                         for (const std::string_view line : lines) readXferLine(line, sources_.back(), pipe);
                     },
                 .end = nullptr};
    const std::size_t first = sources_.size();
    const LogRead read = readLog(log.kind, log.path, followRotated, lastPath_, *known_, out, &messages);
    pipe.finish();
    place(read, first, log);
    path.newestMtime = newestSeen(read, path);
}

void Night::place(const LogRead& read, std::size_t first, const LogSpec& log) {
    // The results of the files read were made as they began; their reads are complete now.
    // Files that were passed over get a result of their own, in the order the log's files were
    // looked at.
    std::vector<SourceResult> made(std::make_move_iterator(sources_.begin() + static_cast<std::ptrdiff_t>(first)),
                                   std::make_move_iterator(sources_.end()));
    sources_.resize(first);
    std::size_t next = 0;
    for (const FileRead& file : read.files) {
        const bool wasRead = file.how == FileRead::How::New || file.how == FileRead::How::Continued;
        if (wasRead && next < made.size()) {
            made[next].read = file;
            sources_.push_back(std::move(made[next++]));
        } else {
            sources_.push_back({.kind = log.kind, .read = file});
        }
    }
    if (read.missing) missing_.push_back(log.path);
    else if (read.absent) absent_.push_back(log.path);
}

void Night::readXferLine(std::string_view line, SourceResult& result, LinePipe& pipe) {
    XferTransfer t;
    const XferLine parsed = parseXferLine(line, t);
    if (parsed == XferLine::ImpossibleDate) {
        ++result.badDates;
        return;
    }
    if (parsed == XferLine::NotOne) {
        // Blank lines between entries are no fault.
        if (line.find_first_not_of(" \t") != std::string_view::npos) ++result.unreadable;
        return;
    }
    if (t.kind == XferTransfer::Kind::Deleted) {
        ++result.deleted;
        return;
    }
    // An anonymous login's user field is the password it gave (often an e-mail address): the
    // caller is "anonymous", in the statistics and in the download list alike, and the password
    // is written nowhere.  A user is taken as the line holds it unless it has a byte the list
    // cannot carry.
    if (t.anonymous) {
        t.user = "anonymous";
        t.userListable = true;
    }
    std::string safeUser;
    std::string_view caller = t.user;
    if (!t.userListable) {
        safeUser = listSafe(caller);
        caller = safeUser;
    }
    const int hour = (t.time[0] - '0') * 10 + (t.time[1] - '0');
    const bool incomplete = t.kind == XferTransfer::Kind::Incomplete;
    activity_.transfer({.caller = activity_.caller(caller),
                        .day = t.day,
                        .hour = isDigit(t.time[0]) && isDigit(t.time[1]) && hour < 24 ? hour : -1,
                        .source = ActivityTally::Source::Ftp,
                        .upload = t.kind == XferTransfer::Kind::Upload,
                        .aborted = incomplete,
                        .bytes = incomplete ? 0 : t.bytes});
    if (incomplete) {
        ++result.incomplete;
        return;
    }
    char listLine[kListLineLength];
    fieldsReplaced_ += writeXferListLine(t, listLine);
    // A name cut to the master's 12 characters may meet another name cut the same way; only a
    // name of 12 bytes or more can.  The name field lies behind the kind, the caller (at most 24
    // bytes and a blank), date and time.
    if (t.baseName.size() >= kListNameWidth) {
        const std::size_t nameAt = 4 + std::min<std::size_t>(t.user.size(), 24) + 2 + 11 + 6;
        const std::string_view name(listLine + nameAt, kListNameWidth);
        const auto at = cutNames_.find(name);
        if (at == cutNames_.end()) cutNames_.emplace(std::string(name), std::string(t.baseName));
        else if (at->second != t.baseName) {
            collisions_[at->first].insert(at->second);
            collisions_[at->first].insert(std::string(t.baseName));
        }
    }
    const std::string_view listed(listLine, kListLineLength);
    // A name longer than the master's 12 characters is kept whole, under the name the master
    // counts it by.
    if (t.baseName.size() > kListNameWidth) {
        const ListLine counted = parseListLine(listed, CountRules::Default);
        if (counted.hasName) longNames_[std::string(counted.name.view())].emplace(t.baseName);
    }
    pipe.push(listed, t.bytes);
    ++result.transfers;
}

void Night::addLine(std::string_view listLine, std::int64_t bytes) {
    if (!listPath_.empty()) {
        if (!listCreated_) {
            list_.createNew(listPath_);
            listCreated_ = true;
        }
        list_.writeLine(listLine);
    }
    const ListLine parsed = parseListLine(listLine, CountRules::Default);
    if (!parsed.hasName) return;
    if (table_.count(parsed) == FileTable::Counted::Full) {
        // The table holds all the names it can: the next part begins with this line.
        parts_.push_back(std::move(table_));
        table_ = FileTable();
        table_.count(parsed);
    }

    const std::uint32_t day = dayOfListLine(listLine);
    days_.add(parsed.name.view(), day != 0 ? day : fallbackDay_, parsed.upload, bytes);
    ++(parsed.upload ? uploads_ : downloads_);
}

std::vector<FileTable> Night::tables() const {
    std::vector<FileTable> out(parts_);
    out.push_back(table_);
    return out;
}

void Night::finishList() {
    if (list_.isOpen()) list_.close();
}

bool Night::nothingNew() const {
    for (const SourceResult& s : sources_)
        if (s.read.changed()) return false;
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
