#include "korva/night/log_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "platform/bytescan.hpp"
#include "platform/hash.hpp"
#include "platform/read_at.hpp"

namespace korva::cli {

namespace {

constexpr char kEndOfData = 26;
constexpr std::size_t kChunk = 1 << 20;

class OpenLog {
public:
    OpenLog(const std::string& path) : path_(path) {
        if (const int error = file_.openForReading(path); error != 0) fail(Op::OpenRead, error);
        if (!file_.regular()) {
            file_.release();
            throw Failure{kNoInput, path + ": not a regular file"};
        }
    }
    OpenLog(const OpenLog&) = delete;
    OpenLog& operator=(const OpenLog&) = delete;

    std::uint64_t device() const { return file_.device(); }
    std::uint64_t inode() const { return file_.inode(); }
    std::int64_t size() const { return file_.size(); }

    // Reads up to n bytes at `offset`; returns how many (0 at the end).
    std::size_t readAt(char* out, std::size_t n, std::int64_t offset) {
        const std::int64_t got = file_.readAt(out, n, offset);
        if (got < 0) fail(Op::Read, errno);
        bytesRead += got;
        return static_cast<std::size_t>(got);
    }

    // The hash of the `length` bytes at `offset`; false when the file holds fewer.
    bool hashAt(std::int64_t offset, std::int64_t length, std::uint64_t& hash) {
        std::vector<char> bytes(static_cast<std::size_t>(length));
        std::size_t have = 0;
        while (have < bytes.size()) {
            const std::size_t got = readAt(bytes.data() + have, bytes.size() - have,
                                           offset + static_cast<std::int64_t>(have));
            if (got == 0) return false;
            have += got;
        }
        hash = hashBytes(std::string_view(bytes.data(), bytes.size()));
        return true;
    }

    std::int64_t bytesRead = 0;

private:
    [[noreturn]] void fail(Op op, int error) {
        file_.release();
        throw failureFor(fileError(Module::TextFile, op, path_, error), FileRole::Log);
    }

    std::string path_;
    ReadAtFile file_;
};

// Whether the log still holds the bytes the source remembers before its offset.
bool windowsMatch(OpenLog& log, const history::Source& s) {
    if (log.size() < s.offset) return false;
    std::uint64_t head = 0, tail = 0;
    return log.hashAt(0, s.headLength, head) && head == s.headHash &&
           log.hashAt(s.offset - s.tailLength, s.tailLength, tail) && tail == s.tailHash;
}

// The first line end (CR, LF or character 26) in [p, end), or end.
const char* findLineEnd(const char* p, const char* end) {
    while (end - p >= 64) {
        const std::uint64_t mask = scan::equalAny64(p, '\r', '\n', kEndOfData);
        if (mask != 0) return p + std::countr_zero(mask);
        p += 64;
    }
    while (p < end && *p != '\r' && *p != '\n' && *p != kEndOfData) ++p;
    return p;
}

}  // namespace

LogRead readNewLines(const std::string& kind, const std::string& path, std::span<const history::Source> known,
                     const std::function<void(const LogRead& start)>& start,
                     const std::function<void(std::span<const std::string_view> lines)>& lines, Messages* progress) {
    OpenLog log(path);
    LogRead result;
    result.source = {.kind = kind, .path = path, .device = log.device(), .inode = log.inode()};
    result.size = log.size();

    // The same file first (its device and inode), then any source whose windows this file holds
    // (a log moved or copied to a new inode).
    const history::Source* same = nullptr;
    for (const history::Source& s : known)
        if (s.device == log.device() && s.inode == log.inode()) same = &s;
    const history::Source* resume = nullptr;
    if (same != nullptr) {
        if (windowsMatch(log, *same)) resume = same;
        else result.restartReason = log.size() < same->offset ? "it shrank" : "its contents changed";
        result.source.id = same->id;
    } else {
        for (const history::Source& s : known) {
            if (s.offset > 0 && windowsMatch(log, s)) {
                resume = &s;
                result.source.id = s.id;
                break;
            }
        }
        if (resume == nullptr) {
            for (const history::Source& s : known)
                if (s.path == path) result.restartReason = "it is a new file (rotated)";
        }
    }
    if (resume != nullptr) {
        result.from = resume->offset;
        result.source.callDate = resume->callDate;
        result.source.callTime = resume->callTime;
        result.source.caller = resume->caller;
    }
    if (start) start(result);

    // Whole lines from `from` on.  The buffer holds the unfinished rest of the previous read in
    // front of each new one; 64 spare bytes behind the data let the scan read whole blocks.
    // A read of what is new is rarely larger than a block; the buffer grows for longer lines.
    const auto newBytes = static_cast<std::size_t>(std::max<std::int64_t>(0, log.size() - result.from));
    std::vector<char> buffer(std::clamp<std::size_t>(newBytes + 1, kChunk / 16, kChunk) + 64);
    std::size_t held = 0;               // bytes in the buffer not yet passed on
    std::int64_t heldAt = result.from;  // the file offset of the buffer's first byte
    bool atEnd = false, endOfData = false;
    std::vector<std::string_view> block;
    std::optional<Progress> bar;
    if (progress != nullptr) bar.emplace(*progress, "reading " + path, log.size() - result.from);
    while (!atEnd && !endOfData) {
        if (buffer.size() - 64 - held < (buffer.size() - 64) / 2) buffer.resize(buffer.size() * 2);
        const std::size_t got = log.readAt(buffer.data() + held, buffer.size() - 64 - held,
                                           heldAt + static_cast<std::int64_t>(held));
        atEnd = got == 0;
        const char* p = buffer.data();
        const char* end = p + held + got;
        for (;;) {
            const char* stop = findLineEnd(p, end);
            if (stop == end) break;
            if (*stop == kEndOfData && stop == p) {
                endOfData = true;  // nothing before the mark: no line
                break;
            }
            const char* next = stop + 1;
            if (*stop == '\r') {
                if (next == end && !atEnd) break;  // its LF may come with the next read
                if (next == end) break;            // the last byte: stays for the next run
                if (*next == '\n') ++next;
            }
            block.emplace_back(p, static_cast<std::size_t>(stop - p));
            if (*stop == kEndOfData) {
                // The data ends here; the offset stays before the mark.
                p = stop;
                endOfData = true;
                break;
            }
            p = next;
        }
        // The views point into the buffer: they are passed on before it moves.
        if (!block.empty()) lines(block);
        result.lines += static_cast<std::int64_t>(block.size());
        block.clear();
        const auto consumed = static_cast<std::size_t>(p - buffer.data());
        heldAt += static_cast<std::int64_t>(consumed);
        held = static_cast<std::size_t>(end - p);
        std::memmove(buffer.data(), p, held);
        if (bar) bar->update(heldAt - result.from);
    }
    result.source.offset = heldAt;

    const std::int64_t offset = result.source.offset;
    result.source.headLength = std::min(offset, kWindowBytes);
    result.source.tailLength = std::min(offset, kWindowBytes);
    // Windows that were just checked are not read again.
    if (resume != nullptr && resume->headLength == result.source.headLength) result.source.headHash = resume->headHash;
    else log.hashAt(0, result.source.headLength, result.source.headHash);
    if (resume != nullptr && resume->offset == offset) result.source.tailHash = resume->tailHash;
    else log.hashAt(offset - result.source.tailLength, result.source.tailLength, result.source.tailHash);
    result.bytesRead = log.bytesRead;
    return result;
}

}  // namespace korva::cli
