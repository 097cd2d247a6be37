#include "korva/night/log_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <map>

#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "platform/bytescan.hpp"
#include "platform/compressed_input.hpp"
#include "platform/durable.hpp"
#include "platform/hash.hpp"

namespace korva::cli {

namespace {

// The head read of a file to match a source stored by an older release, which kept up to 64 KiB.
constexpr std::int64_t kLongestHead = 64 * 1024;

// A file's failure as the run's: a file that cannot be read as a log (another compression, a
// damaged stream) is bad data; a missing or unreadable one is missing input.
[[noreturn]] void failOn(const InputError& e) {
    if (e.kind() == InputError::Kind::Unsupported || e.kind() == InputError::Kind::Damaged)
        throw Failure{kDataError, e.detail().empty() ? e.reportText() : e.detail()};
    if (e.kind() == InputError::Kind::NotRegular) throw Failure{kNoInput, e.detail()};
    throw failureFor(e, FileRole::Log);
}

// An opened log with its bytes taken a piece at a time from the reader's blocks.
class Bytes {
public:
    explicit Bytes(const std::string& path) {
        try {
            in_.open(path);
        } catch (const InputError& e) {
            failOn(e);
        }
    }
    const CompressedInput::DiskFacts& disk() const { return in_.disk(); }
    Compression compression() const { return in_.compression(); }
    std::int64_t position() const { return position_; }
    std::int64_t taken() const { return taken_; }

    // Up to `n` bytes from the position on (empty at the end).
    std::string_view take(std::size_t n) {
        if (view_.empty()) {
            try {
                view_ = in_.read();
            } catch (const InputError& e) {
                failOn(e);
            }
        }
        const std::string_view out = view_.substr(0, std::min(n, view_.size()));
        view_.remove_prefix(out.size());
        position_ += static_cast<std::int64_t>(out.size());
        taken_ += static_cast<std::int64_t>(out.size());
        return out;
    }
    // Passes over `n` bytes; how many there were.
    std::int64_t drop(std::int64_t n) {
        const auto here = static_cast<std::int64_t>(
            std::min<std::uint64_t>(view_.size(), static_cast<std::uint64_t>(n)));
        view_.remove_prefix(static_cast<std::size_t>(here));
        std::int64_t passed = here;
        if (passed < n) {
            try {
                passed += static_cast<std::int64_t>(in_.skip(static_cast<std::uint64_t>(n - passed)));
            } catch (const InputError& e) {
                failOn(e);
            }
        }
        position_ += passed;
        return passed;
    }

private:
    CompressedInput in_;
    std::string_view view_;
    std::int64_t position_ = 0, taken_ = 0;
};

// One file of a log, as first looked at.
struct Candidate {
    std::string path;
    bool isPath = false;  // the log's own name (read last)
    CompressedInput::DiskFacts disk;
    std::string compression;
    std::string head{};  // its first bytes (decompressed), up to the longest head a source needs
    std::map<std::int64_t, std::uint64_t> headHashes{};
    std::uint64_t rank = 0;  // the number in its rotated name (CALLERS.LOG.3 is older than .1)

    std::uint64_t headHash(std::int64_t length) {
        const auto [at, added] = headHashes.emplace(length, 0);
        if (added) at->second = hashBytes(std::string_view(head).substr(0, static_cast<std::size_t>(length)));
        return at->second;
    }
};

Candidate lookAt(const std::string& path, bool isPath, std::int64_t headBytes) {
    Bytes bytes(path);
    Candidate c{.path = path,
                .isPath = isPath,
                .disk = bytes.disk(),
                .compression = std::string(compressionName(bytes.compression()))};
    while (static_cast<std::int64_t>(c.head.size()) < headBytes) {
        const std::string_view got = bytes.take(static_cast<std::size_t>(headBytes) - c.head.size());
        if (got.empty()) break;
        c.head += got;
    }
    return c;
}

// The first number in what follows the log's name in a rotated name: 3 for ".3.gz".
std::uint64_t rankOf(std::string_view suffix) {
    std::uint64_t n = 0;
    std::size_t i = 0;
    while (i < suffix.size() && (suffix[i] < '0' || suffix[i] > '9')) ++i;
    for (std::size_t k = 0; i < suffix.size() && suffix[i] >= '0' && suffix[i] <= '9' && k < 18; ++i, ++k)
        n = n * 10 + static_cast<std::uint64_t>(suffix[i] - '0');
    return n;
}

// The stored source whose first bytes the file holds: the longest such head, a source with the
// file's device and inode before another.  A source remembered while empty knows no bytes and
// matches nothing.
std::optional<std::size_t> match(Candidate& c, const KnownLogs& known) {
    std::optional<std::size_t> best;
    const auto& entries = known.entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const history::Source& s = entries[i];
        if (s.headLength <= 0 || s.headLength > static_cast<std::int64_t>(c.head.size())) continue;
        if (c.headHash(s.headLength) != s.headHash) continue;
        if (!best) {
            best = i;
            continue;
        }
        const history::Source& b = entries[*best];
        const bool sameFile = s.device == c.disk.device && s.inode == c.disk.inode;
        const bool bestSameFile = b.device == c.disk.device && b.inode == c.disk.inode;
        if (s.headLength > b.headLength || (s.headLength == b.headLength && sameFile && !bestSameFile)) best = i;
    }
    return best;
}

// The last bytes of the log before a position: a window that ends where a line ends.
class Window {
public:
    // Bytes taken in order; gap(): bytes were passed over unread.
    void add(std::string_view bytes) {
        if (recent_.size() > static_cast<std::size_t>(kWindowBytes))
            recent_.erase(0, recent_.size() - static_cast<std::size_t>(kWindowBytes));
        recent_.append(bytes.data(), bytes.size());
    }
    void gap() { recent_.clear(); }
    // The window ends `behind` bytes before the last byte added.
    void endsBehind(std::size_t behind) {
        const std::size_t end = recent_.size() - behind;
        const std::size_t begin = end > static_cast<std::size_t>(kWindowBytes) ? end - kWindowBytes : 0;
        window_.assign(recent_, begin, end - begin);
    }
    void set(std::string_view bytes) { window_.assign(bytes.data(), bytes.size()); }
    const std::string& bytes() const { return window_; }

private:
    std::string recent_, window_;
};

// The first line end (CR or LF) in [p, end), or end.
const char* findLineEnd(const char* p, const char* end) {
    while (end - p >= 64) {
        const std::uint64_t mask = scan::equalAny64(p, '\r', '\n', '\n');
        if (mask != 0) return p + std::countr_zero(mask);
        p += 64;
    }
    while (p < end && *p != '\r' && *p != '\n') ++p;
    return p;
}

// The whole lines of `bytes` from its position on (the start of a line), the first `scanned`
// bytes of that line known to hold no line end, handed to `out` a block at a time.  Fills the
// read's `to`, `scanned`, `lines` and `longLines`, and the window before `to`.
void readLines(Bytes& bytes, std::int64_t scanned, Window& window, FileRead& read, const LogLines& out,
               Messages* progress, std::int64_t total) {
    // The line in progress: its first kLineBytes bytes, and how long it is.
    std::vector<char> carry;
    carry.reserve(kLineBytes);
    std::int64_t lineLength = 0;
    std::int64_t lineStart = bytes.position();
    if (scanned > 0) {
        // An unended line scanned before: its first bytes are taken again, the rest passed over.
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(scanned, kLineBytes));
        while (carry.size() < wanted) {
            const std::string_view got = bytes.take(wanted - carry.size());
            if (got.empty()) break;
            carry.insert(carry.end(), got.begin(), got.end());
            window.add(got);
        }
        lineLength = static_cast<std::int64_t>(carry.size());
        if (carry.size() == wanted && scanned > lineLength) {
            lineLength += bytes.drop(scanned - lineLength);
            window.gap();
        }
    }
    const auto keep = [&carry](const char* p, std::size_t n) {
        const std::size_t room = kLineBytes - carry.size();
        carry.insert(carry.end(), p, p + std::min(n, room));
    };
    std::vector<std::string_view> block;
    std::optional<Progress> bar;
    if (progress != nullptr) bar.emplace(*progress, "reading " + read.path, total);
    bool crPending = false;  // the line in progress ended with a CR that was the last byte of a block
    for (;;) {
        const std::string_view got = bytes.take(static_cast<std::size_t>(1) << 20);
        if (got.empty()) break;
        const std::int64_t at = bytes.position() - static_cast<std::int64_t>(got.size());
        window.add(got);
        const char* const begin = got.data();
        const char* const end = begin + got.size();
        const char* p = begin;
        const char* lastEnd = nullptr;  // behind the last line end of this block
        if (crPending) {
            // The line before ended with that CR; an LF behind it belongs to its end.
            crPending = false;
            block.emplace_back(carry.data(), carry.size());
            ++read.lines;
            if (lineLength > static_cast<std::int64_t>(kLineBytes)) ++read.longLines;
            if (*p == '\n') ++p;
            lastEnd = p;
            lineStart = at + (p - begin);
            lineLength = 0;
        }
        for (;;) {
            const char* stop = findLineEnd(p, end);
            if (stop == end) break;
            const auto length = static_cast<std::size_t>(stop - p);
            if (*stop == '\r' && stop + 1 == end) {
                // Its LF may be the next block's first byte: the line is kept below, without the CR.
                crPending = true;
                break;
            }
            const char* next = stop + 1;
            if (*stop == '\r' && *next == '\n') ++next;
            if (lineLength > 0) {
                keep(p, length);
                lineLength += static_cast<std::int64_t>(length);
                block.emplace_back(carry.data(), carry.size());
            } else {
                lineLength = static_cast<std::int64_t>(length);
                block.emplace_back(p, std::min(length, kLineBytes));
            }
            ++read.lines;
            if (lineLength > static_cast<std::int64_t>(kLineBytes)) ++read.longLines;
            lineLength = 0;
            p = next;
            lastEnd = next;
            lineStart = at + (next - begin);
        }
        // The views point into the block and the line in progress: they are handed on before
        // either changes.
        if (!block.empty()) out.lines(block);
        block.clear();
        if (lastEnd != nullptr) window.endsBehind(static_cast<std::size_t>(end - lastEnd));
        if (lineLength == 0) carry.clear();
        const char* rest = crPending ? end - 1 : end;
        if (p < rest) {
            keep(p, static_cast<std::size_t>(rest - p));
            lineLength += rest - p;
        }
        if (bar) bar->update(bytes.position());
    }
    read.to = lineStart;
    read.scanned = lineLength;  // a CR left last is not counted: it is looked at again
}

// Reads one file as a new log or on from the source's offset; returns the read, with the
// entry's source updated (a new entry for a new log that holds bytes).
FileRead readFile(const std::string& kind, const std::string& logPath, const Candidate& c,
                  std::optional<std::size_t> entry, const history::Source& callBefore, KnownLogs& known,
                  const LogLines& out, Messages* progress) {
    FileRead read{.path = c.path,
                  .entry = FileRead::kNoEntry,
                  .how = FileRead::How::New,
                  .why = {},
                  .compression = c.compression};
    read.call = callBefore;
    Window window;
    std::optional<Bytes> bytes;
    bytes.emplace(c.path);
    std::int64_t scanned = 0;
    if (entry) {
        const history::Source& s = known.entries()[*entry];
        // The window before the offset must be the remembered one.
        bool same = bytes->drop(s.offset - s.tailLength) == s.offset - s.tailLength;
        std::string tail;
        while (same && static_cast<std::int64_t>(tail.size()) < s.tailLength) {
            const std::string_view got = bytes->take(static_cast<std::size_t>(s.tailLength) - tail.size());
            if (got.empty()) break;
            tail += got;
        }
        same = same && static_cast<std::int64_t>(tail.size()) == s.tailLength && hashBytes(tail) == s.tailHash;
        if (same) {
            read.how = FileRead::How::Continued;
            read.entry = *entry;
            read.from = s.offset;
            read.scannedBefore = scanned = s.scanned;
            read.call = s;
            window.add(tail);
            window.set(tail);
        } else {
            read.why = "its first bytes are those of a log read before, but not what follows them";
            bytes.emplace(c.path);
        }
    }
    if (out.begin) out.begin(read);
    const std::int64_t before = bytes->taken();
    readLines(*bytes, scanned, window, read, out, progress, c.disk.size);
    read.bytesRead = bytes->taken() - before;

    if (read.entry == FileRead::kNoEntry && read.to == 0 && read.scanned == 0) return read;  // nothing to remember
    history::Source s;
    if (read.entry != FileRead::kNoEntry) s = known.entries()[read.entry];
    if (out.end) out.end(s);
    s.kind = kind;
    s.path = logPath;
    s.device = bytes->disk().device;
    s.inode = bytes->disk().inode;
    s.offset = read.to;
    s.scanned = read.scanned;
    s.headLength = std::min<std::int64_t>(kHeadBytes, static_cast<std::int64_t>(c.head.size()));
    s.headHash = hashBytes(std::string_view(c.head).substr(0, static_cast<std::size_t>(s.headLength)));
    s.tailLength = static_cast<std::int64_t>(window.bytes().size());
    s.tailHash = hashBytes(window.bytes());
    s.diskSize = bytes->disk().size;
    s.compression = c.compression;
    s.mtime = bytes->disk().mtime;
    if (read.entry == FileRead::kNoEntry) {
        s.id = 0;
        read.entry = known.add(std::move(s));
    } else {
        known.entries()[read.entry] = std::move(s);
        known.markTouched(read.entry);
    }
    return read;
}

std::pair<std::string, std::string> splitPath(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {".", path};
    return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

LogRead readLog(const std::string& kind, const std::string& path, bool followRotated,
                const std::optional<history::LogPath>& last, KnownLogs& known, const LogLines& out,
                Messages* progress) {
    LogRead result;
    std::int64_t headBytes = kHeadBytes;
    for (const history::Source& s : known.entries())
        headBytes = std::max(headBytes, std::min(s.headLength, kLongestHead));

    // The files: the rotated ones, oldest first, then the log itself.
    std::vector<Candidate> files;
    if (followRotated) {
        const auto [directory, name] = splitPath(path);
        const std::string prefix = directory == "." && path.find('/') == std::string::npos ? "" : directory + "/";
        for (const std::string& entry : regularFilesIn(directory)) {
            if (entry.size() <= name.size() + 1 || !entry.starts_with(name)) continue;
            const char joint = entry[name.size()];
            if (joint != '.' && joint != '-') continue;
            Candidate c = lookAt(prefix + entry, false, headBytes);
            c.rank = rankOf(std::string_view(entry).substr(name.size()));
            files.push_back(std::move(c));
        }
        std::sort(files.begin(), files.end(), [](const Candidate& a, const Candidate& b) {
            if (a.disk.mtime != b.disk.mtime) return a.disk.mtime < b.disk.mtime;
            if (a.rank != b.rank) return a.rank > b.rank;
            return a.path < b.path;
        });
    }
    if (pathInfo(path)) {
        files.push_back(lookAt(path, true, headBytes));
    } else {
        result.absent = true;
        result.missing = !last && files.empty();
    }

    // The oldest file that is a remembered log: every file from it on is korva's to read.
    std::optional<std::size_t> anchor;
    for (std::size_t i = 0; i < files.size() && !anchor; ++i)
        if (match(files[i], known)) anchor = i;

    // The call in progress before each file: at the end of the file before it that korva knows.
    history::Source callBefore;
    if (last) {
        callBefore.callDate = last->callDate;
        callBefore.callTime = last->callTime;
        callBefore.caller = last->caller;
        callBefore.callSkipped = last->callSkipped;
    }
    const auto followed = [&callBefore, &known](std::size_t entry) {
        if (entry == FileRead::kNoEntry) return;
        const history::Source& s = known.entries()[entry];
        callBefore.callDate = s.callDate;
        callBefore.callTime = s.callTime;
        callBefore.caller = s.caller;
        callBefore.callSkipped = s.callSkipped;
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        Candidate& c = files[i];
        if (!result.newestMtime || c.disk.mtime > *result.newestMtime) result.newestMtime = c.disk.mtime;
        // Matched against the logs as this night has read them so far: a copy of a file read
        // a moment ago is that log.
        const std::optional<std::size_t> entry = match(c, known);
        FileRead read{.path = c.path,
                      .entry = entry.value_or(FileRead::kNoEntry),
                      .how = FileRead::How::New,
                      .why = {},
                      .compression = c.compression};
        if (entry) known.markFound(*entry);
        if (known.handled(c.disk.device, c.disk.inode)) {
            read.how = FileRead::How::AlreadyRead;
            followed(read.entry);
            result.files.push_back(std::move(read));
            continue;
        }
        if (entry) {
            const history::Source& s = known.entries()[*entry];
            if (s.compression == c.compression && s.diskSize == c.disk.size) {
                known.markHandled(c.disk.device, c.disk.inode);
                read.how = FileRead::How::PassedOver;
                read.from = read.to = s.offset;
                read.scannedBefore = read.scanned = s.scanned;
                followed(read.entry);
                result.files.push_back(std::move(read));
                continue;
            }
        } else {
            const bool newer = (anchor && i > *anchor) ||
                               (last && last->newestMtime && c.disk.mtime >= *last->newestMtime);
            if (!c.isPath && !newer) {
                read.how = FileRead::How::Older;
                result.files.push_back(std::move(read));
                continue;
            }
        }
        known.markHandled(c.disk.device, c.disk.inode);
        FileRead done = readFile(kind, path, c, entry, callBefore, known, out, progress);
        followed(done.entry);
        result.files.push_back(std::move(done));
    }
    return result;
}

}  // namespace korva::cli
