#include "common/list_count.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/durable.hpp"
#include "platform/files.hpp"
#include "platform/read_at.hpp"
#include "platform/signals.hpp"

namespace korva {

namespace {

constexpr int kMaximumThreads = 4;
// Lines a part counts between two additions to the shared line count (and two looks at the stop
// request).
constexpr std::int64_t kBatchLines = 1024;
// How often the calling thread reports progress while the parts are counted.
constexpr std::chrono::milliseconds kProgressInterval{1};

// One part of the list: its bytes, its own table, and what came of counting it.
struct Part {
    std::uint64_t begin = 0, end = 0;
    FileTable table;
    std::int64_t lines = 0;
    bool endMark = false;  // the data ends inside the part, at a character 26
    bool joinable = true;  // false: a negative increment, a full table, or a failed read
};

// The offset right behind the first LF at or after `from`, or `size` when there is none (or
// the file cannot be read there: the part that reads it then fails and is not joined).
std::uint64_t lineStartFrom(ReadAtFile& file, std::uint64_t from, std::uint64_t size) {
    char buf[4096];
    while (from < size) {
        const std::int64_t n = file.readAt(buf, sizeof buf, static_cast<std::int64_t>(from));
        if (n <= 0) return size;
        if (const void* lf = std::memchr(buf, '\n', static_cast<std::size_t>(n)))
            return from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buf) + 1;
        from += static_cast<std::uint64_t>(n);
    }
    return size;
}

// The parts of a file of `size` bytes: `count` ranges of about equal size, each but the last
// ending right behind a LF, where the line-by-line reading starts a line too.  A CR LF is
// never split, and a lone CR or LF ends a line wherever it stands.
std::vector<std::unique_ptr<Part>> shareOut(const std::string& path, std::uint64_t size, int count) {
    std::vector<std::unique_ptr<Part>> parts;
    ReadAtFile file;
    if (file.openForReading(path) != 0) return parts;
    std::uint64_t begin = 0;
    for (int k = 1; k <= count && begin < size; ++k) {
        const std::uint64_t end = k == count ? size : std::max(begin, lineStartFrom(file, size * k / count, size));
        if (end == begin) continue;
        auto part = std::make_unique<Part>();
        part->begin = begin;
        part->end = end;
        parts.push_back(std::move(part));
        begin = end;
    }
    return parts;
}

// Counts one part into its table, line by line as a whole list is counted, on a thread of its
// own.
void countPart(const std::string& path, CountRules rules, Part& part, std::atomic<std::int64_t>& counted,
               const std::stop_token& stop) {
    try {
        TextReader reader;
        if (!reader.tryOpenRange(path, part.begin, part.end)) {
            part.joinable = false;
            return;
        }
        ListLineBuffer line;
        ListLine parsed;
        std::int64_t batch = 0;
        while (!reader.eof()) {
            line.read(reader);
            ++part.lines;
            parseListLine(line, rules, parsed);
            if ((parsed.hasName && parsed.increment < 0) || part.table.count(parsed) == FileTable::Counted::Full) {
                part.joinable = false;
                return;
            }
            if (++batch == kBatchLines) {
                counted += batch;
                batch = 0;
                if (stop.stop_requested()) return;
            }
        }
        counted += batch;
        part.endMark = reader.atEndMark();
    } catch (...) {
        // A read that failed: the line-by-line count meets the failure again, at its line.
        part.joinable = false;
    }
}

// Adds the counted parts to `table` in list order, up to the part in which the data ends.
// False when a part is not joinable or the names do not fit.
bool join(const std::vector<std::unique_ptr<Part>>& parts, FileTable& table, std::int64_t& lines) {
    ListLine entry;
    entry.hasName = true;
    for (const auto& part : parts) {
        if (!part->joinable) return false;
        // A part's entry counts as a line of its name that adds the part's count: the first
        // part of a name brings its date, the later ones add to its count.
        for (const MasterRecord& e : part->table.entries()) {
            entry.name = e.fileName;
            entry.date = e.uploadDate;
            entry.increment = e.downloads;
            if (table.count(entry) == FileTable::Counted::Full) return false;
        }
        lines += part->lines;
        if (part->endMark) break;
    }
    return true;
}

}  // namespace

int defaultCountingThreads() {
    // The processors this process may run on (a run confined to fewer by its parent counts with
    // fewer), else those the system has.
    cpu_set_t set;
    CPU_ZERO(&set);
    const int n = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                                : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, kMaximumThreads);
}

std::optional<CountedList> countListInParts(const std::string& path, CountRules rules, const ListCounting& counting,
                                            FileTable& table) {
    if (counting.threads < 2 || path.empty()) return {};
    const std::optional<PathInfo> info = pathInfo(path);
    if (!info || !info->regular) return {};
    const auto size = static_cast<std::uint64_t>(info->size);
    const std::uint64_t minimum = std::max<std::uint64_t>(1, counting.minimumPartBytes);
    const int count = static_cast<int>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(counting.threads), size / minimum));
    if (count < 2) return {};
    const std::vector<std::unique_ptr<Part>> parts = shareOut(path, size, count);
    if (parts.size() < 2) return {};

    // Every part on a thread of its own (the calling thread counted more slowly than the threads
    // it started, here by half), the calling thread reporting the lines counted meanwhile.
    // Leaving the block by an exception (a report that throws) stops and joins the threads.
    std::atomic<std::int64_t> counted{0};
    std::mutex mutex;
    std::condition_variable partDone;
    std::size_t finished = 0;
    {
        std::vector<std::jthread> threads;
        threads.reserve(parts.size());
        try {
            // The threads leave the run's signals to this one, which turns a break into the end
            // of the count.
            const SignalsBlocked quiet;
            for (const auto& part : parts)
                threads.emplace_back([&, part = part.get()](std::stop_token stop) {
                    countPart(path, rules, *part, counted, stop);
                    const std::lock_guard lock(mutex);
                    ++finished;
                    partDone.notify_one();
                });
        } catch (const std::system_error&) {
            return {};  // no threads to be had: the list is counted line by line
        }
        // Reported once at the start, then after every interval that did not end the count.
        for (;;) {
            if (counting.progress) counting.progress(counted.load());
            std::unique_lock lock(mutex);
            if (partDone.wait_for(lock, kProgressInterval, [&] { return finished == parts.size(); })) break;
        }
        // Joined here, before the threads' destructors would ask them to stop.
        for (std::jthread& t : threads) t.join();
    }

    CountedList result;
    if (!join(parts, table, result.lines)) {
        table.clear();
        return {};
    }
    return result;
}

}  // namespace korva
