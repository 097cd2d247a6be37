#include "korva/night/night.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>
#include <thread>

#include "common/download_list.hpp"
#include "common/xferlog.hpp"
#include "korva/night/batch_pipeline.hpp"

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

NightThreads NightThreads::forMachine() {
    // The reading thread and the stages of the list and the activity take four processors (the
    // stages are seldom all busy at once); of the rest, a third go to the day tally's parts and
    // the others to the workers, which have the most to do.
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t spare = processors > 4 ? processors - 4 : 0;
    const std::size_t parts = std::clamp<std::size_t>(spare / 3, 1, 3);
    return {.workers = std::clamp<std::size_t>(spare - std::min(spare, parts), 1, 6), .tallyParts = parts};
}

// A batch of a log's lines on its way through the night's threads (see BatchPipeline).
struct Night::Batch {
    std::size_t source = 0;  // the file's result in sources_
    bool xferlog = false;
    // The log's lines as read (runs of them as they lay in the reader's block, with their line
    // ends), and where each lies.
    struct Span {
        std::uint32_t at = 0, length = 0;
    };
    std::vector<char> text;
    std::vector<Span> spans;
    // The download-list lines (kListLineLength characters each) and each one's transfer's bytes;
    // a worker adds each line taken apart, its day, and its part of the day tally.
    std::vector<char> list;
    std::vector<std::int64_t> numbers;
    std::vector<ListLine> counted;
    std::vector<std::uint32_t> days;
    std::vector<std::uint8_t> parts;
    // The calls and transfers for the activity tally, their callers' names in `names`.
    struct Event {
        std::uint32_t nameAt = 0, nameLength = 0;
        std::uint32_t day = 0;
        std::int8_t hour = -1;
        bool call = false;  // a call of the callers log, or else a transfer
        ActivityTally::Source source = ActivityTally::Source::Bbs;
        bool upload = false, aborted = false;
        std::int64_t bytes = 0;
    };
    std::vector<Event> events;
    std::string names;
    // Callers log: the call in progress where the batch begins, the file's or that of the last
    // date line before the batch (when there was one since the file began), and whether the
    // last date line before it held an impossible date.
    CallersLogConverter::Call fileCall;
    std::string callLine;
    bool skipping = false;
    // The counts of the lines; xferlog: the names that were replaced bytes of, and the transfers
    // of names of 12 bytes or more (the list line, where its name lies, the whole name at
    // `names`).
    LineCounts counts;
    std::int64_t fieldsReplaced = 0;
    struct LongName {
        std::uint32_t line = 0, nameAt = 0, wholeAt = 0, wholeLength = 0;
    };
    std::vector<LongName> longNames;

    void clear(std::size_t from, bool isXferlog) {
        source = from;
        xferlog = isXferlog;
        text.clear();
        spans.clear();
        list.clear();
        numbers.clear();
        counted.clear();
        days.clear();
        parts.clear();
        events.clear();
        names.clear();
        counts = {};
        fieldsReplaced = 0;
        longNames.clear();
    }
    std::string_view line(const Span& s) const { return {text.data() + s.at, s.length}; }
    // Copies the lines: each run of them that lies one behind the other (but for their line
    // ends) at once.
    void take(std::span<const std::string_view> lines) {
        const auto address = [](const char* p) { return reinterpret_cast<std::uintptr_t>(p); };
        for (std::size_t k = 0; k < lines.size();) {
            const std::uintptr_t from = address(lines[k].data());
            std::uintptr_t to = from + lines[k].size();
            std::size_t j = k + 1;
            for (; j < lines.size() && !lines[j].empty(); ++j) {
                const std::uintptr_t at = address(lines[j].data());
                if (at < to || at - to > 2) break;
                to = at + lines[j].size();
            }
            const std::size_t base = text.size();
            if (to > from) {
                text.resize(base + (to - from));
                std::memcpy(text.data() + base, lines[k].data(), to - from);
            }
            for (; k < j; ++k) {
                const std::size_t at = lines[k].empty() ? base : base + (address(lines[k].data()) - from);
                spans.push_back({static_cast<std::uint32_t>(at), static_cast<std::uint32_t>(lines[k].size())});
            }
        }
    }
    std::size_t lines() const { return numbers.size(); }
    std::string_view listLine(std::size_t i) const { return {list.data() + i * kListLineLength, kListLineLength}; }
    void addListLine(std::string_view line, std::int64_t bytes) {
        list.insert(list.end(), line.begin(), line.end());
        numbers.push_back(bytes);
    }
    std::string_view namesText(std::uint32_t at, std::uint32_t length) const { return {names.data() + at, length}; }
    std::string_view nameOf(const Event& e) const { return namesText(e.nameAt, e.nameLength); }
    // An event of `name`: the name is added to `names` unless it is the one added last.
    Event& event(std::string_view name) {
        Event& e = events.emplace_back();
        if (events.size() > 1) {
            const Event& before = events[events.size() - 2];
            if (nameOf(before) == name) {
                e.nameAt = before.nameAt;
                e.nameLength = before.nameLength;
                return e;
            }
        }
        e.nameAt = static_cast<std::uint32_t>(names.size());
        e.nameLength = static_cast<std::uint32_t>(name.size());
        names.append(name);
        return e;
    }
};

namespace {

ActivityTally::Transfer transferOf(const auto& e, ActivityTally::CallerId caller) {
    return {.caller = caller,
            .day = e.day,
            .hour = e.hour,
            .source = e.source,
            .upload = e.upload,
            .aborted = e.aborted,
            .bytes = e.bytes};
}

}  // namespace

Night::Night(std::string today, NightThreads threads)
    : today_(std::move(today)), threads_(threads), days_(threads.tallyParts) {
    // today is YYYY-MM-DD
    fallbackDay_ = static_cast<std::uint32_t>(std::stoul(today_.substr(0, 4)) * 10000 +
                                              std::stoul(today_.substr(5, 2)) * 100 + std::stoul(today_.substr(8, 2)));
}

Night::~Night() = default;

std::unique_ptr<Night::Pipeline> Night::startPipeline(bool xferlog) {
    std::vector<Pipeline::Stage> stages{[this](const Batch& b) { countList(b); },
                                        [this](const Batch& b) { countCallers(b); },
                                        [this](const Batch& b) { countActivityDays(b); }};
    for (std::size_t p = 0; p < days_.parts(); ++p) stages.push_back([this, p](const Batch& b) { countDays(b, p); });
    return std::make_unique<Pipeline>(
        threads_.workers,
        [this, xferlog](Batch& b) {
            if (xferlog) takeApartXferlog(b);
            else takeApartCallersLog(b);
            takeApartList(b);
        },
        std::move(stages));
}

void Night::takeApartList(Batch& b) const {
    const std::size_t n = b.lines();
    b.counted.resize(n);
    b.days.resize(n);
    b.parts.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view line = b.listLine(i);
        b.counted[i] = parseListLine(line, CountRules::Default);
        const std::uint32_t day = dayOfListLine(line);
        b.days[i] = day != 0 ? day : fallbackDay_;
        b.parts[i] = static_cast<std::uint8_t>(days_.partOf(b.counted[i].name.view()));
    }
}

void Night::countList(const Batch& b) {
    for (std::size_t i = 0; i < b.lines(); ++i) {
        if (!listPath_.empty()) {
            if (!listCreated_) {
                list_.createNew(listPath_);
                listCreated_ = true;
            }
            list_.writeLine(b.listLine(i));
        }
        const ListLine& parsed = b.counted[i];
        if (!parsed.hasName) continue;
        if (table_.count(parsed) == FileTable::Counted::Full) {
            // The table holds all the names it can: the next part begins with this line.
            parts_.push_back(std::move(table_));
            table_ = FileTable();
            table_.count(parsed);
        }
        ++(parsed.upload ? uploads_ : downloads_);
    }
    if (lineCounts_.size() <= b.source) lineCounts_.resize(b.source + 1);
    LineCounts& c = lineCounts_[b.source];
    c.transfers += b.counts.transfers;
    c.aborted += b.counts.aborted;
    c.incomplete += b.counts.incomplete;
    c.deleted += b.counts.deleted;
    c.unreadable += b.counts.unreadable;
    c.badDates += b.counts.badDates;
    fieldsReplaced_ += b.fieldsReplaced;
    for (const Batch::LongName& n : b.longNames) {
        const std::string_view whole = b.namesText(n.wholeAt, n.wholeLength);
        // A name cut to the master's 12 characters may meet another name cut the same way.
        const std::string_view cut = b.listLine(n.line).substr(n.nameAt, kListNameWidth);
        const auto at = cutNames_.find(cut);
        if (at == cutNames_.end()) cutNames_.emplace(std::string(cut), std::string(whole));
        else if (at->second != whole) {
            collisions_[at->first].insert(at->second);
            collisions_[at->first].insert(std::string(whole));
        }
        // A name longer than the master's 12 characters is kept whole, under the name the
        // master counts it by.
        if (whole.size() > kListNameWidth && b.counted[n.line].hasName)
            longNames_[std::string(b.counted[n.line].name.view())].emplace(whole);
    }
}

void Night::countCallers(const Batch& b) {
    for (const Batch::Event& e : b.events) {
        const ActivityTally::CallerId caller = activity_.caller(b.nameOf(e));
        if (e.call) activity_.callOfCaller(caller, e.day);
        else activity_.transferOfCaller(transferOf(e, caller));
    }
}

void Night::countActivityDays(const Batch& b) {
    for (const Batch::Event& e : b.events) {
        if (e.call) activity_.callOfDay(e.day, e.hour);
        else activity_.transferOfDay(transferOf(e, 0));
    }
}

void Night::countDays(const Batch& b, std::size_t part) {
    DayTally& tally = days_.part(part);
    for (std::size_t i = 0; i < b.lines(); ++i) {
        const ListLine& parsed = b.counted[i];
        if (parsed.hasName && b.parts[i] == part) tally.add(parsed.name.view(), b.days[i], parsed.upload, b.numbers[i]);
    }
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
    // The lines are copied here into batches, each with the call in progress where it begins;
    // they are converted on the workers and counted on the pipeline's threads.  A call is known
    // by its date line, so only the last one (that held a calendar day) is kept here.
    const std::unique_ptr<Pipeline> pipe = startPipeline(false);
    CallersLogConverter::Call fileCall;  // the call of an earlier run, or of the file before
    std::string callLine;                // the last date line of this file so far
    bool skipping = false;               // the last date line held an impossible date
    LogLines out{.begin =
                     [&](const FileRead& file) {
                         fileCall = {file.call.callDate, file.call.callTime, file.call.caller};
                         callLine.clear();
                         skipping = file.call.callSkipped;
                         sources_.push_back({.kind = log.kind, .read = file});
                     },
                 .lines =
                     [&](std::span<const std::string_view> lines) {
                         // A batch a block, handed on whole.
                         Batch& batch = pipe->filling();
                         batch.clear(sources_.size() - 1, false);
                         batch.fileCall = fileCall;
                         batch.callLine = callLine;
                         batch.skipping = skipping;
                         batch.take(lines);
                         pipe->submit();
                         // The call in progress behind the block: its last date line's.
                         const std::string_view* lastCall = nullptr;
                         for (const std::string_view& line : lines) {
                             if (!isDateLine(line)) continue;
                             skipping = !isCallDate(line);
                             if (!skipping) lastCall = &line;
                         }
                         if (lastCall != nullptr)
                             callLine.assign(lastCall->substr(0, std::min(lastCall->size(), kLogLineCapacity)));
                     },
                 .end =
                     [&](history::Source& source) {
                         // The call in progress at the file's end.
                         CallersLogConverter converter;
                         converter.setCall(fileCall);
                         if (!callLine.empty()) converter.convert(callLine);
                         const CallersLogConverter::Call call = converter.call();
                         source.callDate = call.date;
                         source.callTime = call.time;
                         source.caller = call.caller;
                         source.callSkipped = skipping;
                     }};
    const std::size_t first = sources_.size();
    const LogRead read = readLog(log.kind, log.path, followRotated, lastPath_, *known_, out, &messages);
    pipe->finish();
    takeLineCounts(first);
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

void Night::takeApartCallersLog(Batch& b) const {
    CallersLogConverter converter;
    converter.setCall(b.fileCall);
    if (!b.callLine.empty()) converter.convert(b.callLine);
    CallState call = callStateOf(converter.callView());
    bool skipping = b.skipping;  // the call's date line held an impossible date
    for (const Batch::Span& span : b.spans) {
        const std::string_view line = b.line(span);
        if (isDateLine(line)) {
            skipping = !isCallDate(line);
            if (skipping) {
                ++b.counts.badDates;
                continue;
            }
        }
        if (skipping) {
            if (isTransferLine(line)) ++b.counts.badDates;
            continue;
        }
        const auto listed = converter.convert(line);
        if (isDateLine(line)) {
            call = callStateOf(converter.callView());
            addCall(b, call);
        }
        const std::string_view counted = line.substr(0, std::min(line.size(), kLogLineCapacity));
        if (listed) {
            const std::int64_t bytes = transferBytes(line);
            b.addListLine(*listed, bytes);
            addCallersTransfer(b, call, counted, bytes);
            ++b.counts.transfers;
        } else if (isTransferLine(line)) {
            addCallersTransfer(b, call, counted, std::nullopt);
            ++b.counts.aborted;  // a transfer line that lists nothing: an aborted transfer
        }
    }
}

Night::CallState Night::callStateOf(const CallersLogConverter::CallView& call) const {
    // The caller's name without the blanks around it.
    std::string_view name = call.caller;
    const std::size_t first = name.find_first_not_of(' ');
    name = first == std::string_view::npos ? std::string_view()
                                           : name.substr(first, name.find_last_not_of(' ') + 1 - first);
    const std::uint32_t day = dayOfUsDate(call.date);
    const std::string_view t = call.time;
    return {.caller = std::string(name),
            .day = day != 0 ? day : fallbackDay_,
            .hour = t.size() >= 2 && isDigit(t[0]) && isDigit(t[1]) && (t[0] - '0') * 10 + (t[1] - '0') < 24
                        ? (t[0] - '0') * 10 + (t[1] - '0')
                        : -1};
}

void Night::addCall(Batch& b, const CallState& call) {
    Batch::Event& e = b.event(call.caller);
    e.day = call.day;
    e.hour = static_cast<std::int8_t>(call.hour);
    e.call = true;
}

void Night::addCallersTransfer(Batch& b, const CallState& call, std::string_view line,
                               std::optional<std::int64_t> completedBytes) {
    Batch::Event& e = b.event(call.caller);
    e.day = call.day;
    e.hour = static_cast<std::int8_t>(call.hour);
    e.source = ActivityTally::Source::Bbs;
    e.upload = isTransferKind(line.substr(6, 3), 'U');
    e.aborted = !completedBytes;
    e.bytes = completedBytes.value_or(0);
}

void Night::takeLineCounts(std::size_t first) {
    // The counts made on the list's stage go to the files' results.
    for (std::size_t i = first; i < sources_.size() && i < lineCounts_.size(); ++i) {
        SourceResult& r = sources_[i];
        const LineCounts& c = lineCounts_[i];
        r.transfers += c.transfers;
        r.aborted += c.aborted;
        r.incomplete += c.incomplete;
        r.deleted += c.deleted;
        r.unreadable += c.unreadable;
        r.badDates += c.badDates;
    }
    lineCounts_.clear();
}

void Night::readXferlog(const LogSpec& log, history::LogPath& path, bool followRotated, Messages& messages) {
    // The lines are copied here into batches, taken apart by the workers and counted on the
    // pipeline's threads.
    const std::unique_ptr<Pipeline> pipe = startPipeline(true);
    LogLines out{.begin = [&](const FileRead& file) { sources_.push_back({.kind = log.kind, .read = file}); },
                 .lines =
                     [&](std::span<const std::string_view> lines) {
                         // A batch a block, handed on whole.
                         Batch& batch = pipe->filling();
                         batch.clear(sources_.size() - 1, true);
                         batch.take(lines);
                         pipe->submit();
                     },
                 .end = nullptr};
    const std::size_t first = sources_.size();
    const LogRead read = readLog(log.kind, log.path, followRotated, lastPath_, *known_, out, &messages);
    pipe->finish();
    takeLineCounts(first);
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

void Night::takeApartXferlog(Batch& b) const {
    for (const Batch::Span& span : b.spans) readXferLine(b.line(span), b);
}

void Night::readXferLine(std::string_view line, Batch& b) const {
    XferTransfer t;
    const XferLine parsed = parseXferLine(line, t);
    if (parsed == XferLine::ImpossibleDate) {
        ++b.counts.badDates;
        return;
    }
    if (parsed == XferLine::NotOne) {
        // Blank lines between entries are no fault.
        if (line.find_first_not_of(" \t") != std::string_view::npos) ++b.counts.unreadable;
        return;
    }
    if (t.kind == XferTransfer::Kind::Deleted) {
        ++b.counts.deleted;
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
    Batch::Event& e = b.event(caller);
    e.day = t.day;
    e.hour = static_cast<std::int8_t>(isDigit(t.time[0]) && isDigit(t.time[1]) && hour < 24 ? hour : -1);
    e.source = ActivityTally::Source::Ftp;
    e.upload = t.kind == XferTransfer::Kind::Upload;
    e.aborted = incomplete;
    e.bytes = incomplete ? 0 : t.bytes;
    if (incomplete) {
        ++b.counts.incomplete;
        return;
    }
    char listLine[kListLineLength];
    b.fieldsReplaced += writeXferListLine(t, listLine);
    // Only a name of 12 bytes or more can be cut to the master's 12 characters.  The name field
    // lies behind the kind, the caller (at most 24 bytes and a blank), date and time.
    if (t.baseName.size() >= kListNameWidth) {
        b.longNames.push_back(
            {.line = static_cast<std::uint32_t>(b.lines()),
             .nameAt = static_cast<std::uint32_t>(4 + std::min<std::size_t>(t.user.size(), 24) + 2 + 11 + 6),
             .wholeAt = static_cast<std::uint32_t>(b.names.size()),
             .wholeLength = static_cast<std::uint32_t>(t.baseName.size())});
        b.names.append(t.baseName);
    }
    b.addListLine({listLine, kListLineLength}, t.bytes);
    ++b.counts.transfers;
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
