// Reading a log and its rotated files from where the last run stopped.  A log is known by its
// bytes: the hash of its first 4 KiB (of all of it while it is shorter), the offset reached and
// the hash of the window before that offset.  Device and inode are hints, never proof: a file
// with other first bytes is another log, a renamed, copied or compressed file with the same
// first bytes (of what it holds) is the same log.
//
// A log's rotated files are the names in its directory that begin with its file name and go on
// with "." or "-" (CALLERS.LOG.1, xferlog-20261231.gz, ...).  They are read oldest first (by
// time of change), the log itself last: a remembered one on from its offset, a rotated file that
// is newer than the remembered log (or than the newest file seen on the last run) from its
// start, the log itself from its start when it is not a remembered one.  A rotated file read to
// its end before is passed over by its first bytes and its size, unread.
//
// The bytes are only bytes: lines end at CR LF, CR or LF, and every other byte (a byte 26 too)
// is part of a line.  Only the first 64 KiB of a line are handed on; the rest is passed over.
// The last line of a log without its line end stays for the next run, and what was scanned of
// it is remembered, so that an unended tail is scanned once; a CR that is the last byte stays
// too, since its LF may follow.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "korva/night/messages.hpp"
#include "korva/store/history.hpp"

namespace korva::cli {

constexpr std::int64_t kHeadBytes = 4096;      // the first bytes that know a log
constexpr std::int64_t kWindowBytes = 4096;    // the bytes before the offset that are checked
constexpr std::size_t kLineBytes = 64 * 1024;  // the bytes of a line that count

// The board's logs as one night knows them: the stored sources, updated as each file is read,
// and the files read so far.  One for all the logs of a night, so that a file named twice (or
// a log named with its rotated file) is never read twice.
class KnownLogs {
public:
    explicit KnownLogs(std::vector<history::Source> stored) : entries_(std::move(stored)) {
        found_.resize(entries_.size(), false);
        touched_.resize(entries_.size(), false);
    }
    std::vector<history::Source>& entries() { return entries_; }
    const std::vector<history::Source>& entries() const { return entries_; }
    // Whether the entry's file was among a log's files this night, and whether it was read.
    bool found(std::size_t entry) const { return found_[entry]; }
    bool touched(std::size_t entry) const { return touched_[entry]; }
    void markFound(std::size_t entry) { found_[entry] = true; }
    void markTouched(std::size_t entry) { touched_[entry] = found_[entry] = true; }
    std::size_t add(history::Source s) {
        entries_.push_back(std::move(s));
        found_.push_back(true);
        touched_.push_back(true);
        return entries_.size() - 1;
    }
    // Files (device, inode) read or passed over this night.
    bool handled(std::uint64_t device, std::uint64_t inode) const { return handled_.contains({device, inode}); }
    void markHandled(std::uint64_t device, std::uint64_t inode) { handled_.insert({device, inode}); }

private:
    std::vector<history::Source> entries_;
    std::vector<bool> found_, touched_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> handled_;
};

// What was done with one file of a log.
struct FileRead {
    std::string path;
    static constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);
    std::size_t entry = kNoEntry;  // the KnownLogs entry it was read as (none: an empty new file)
    enum class How {
        Continued,    // a remembered log, read on from its offset
        New,          // read from its start
        PassedOver,   // read to its end before: not read
        AlreadyRead,  // read this night under another name
        Older,        // a rotated file older than what korva remembers: never korva's to read
    };
    How how = How::New;
    std::string why;                              // for New: what makes it new, when it looked like a remembered log
    std::string compression;                      // "plain", "gzip", ...
    std::int64_t from = 0, to = 0;                // the offsets of what was read (to: the end of its last whole line)
    std::int64_t scannedBefore = 0, scanned = 0;  // bytes of an unended last line scanned before and after
    std::int64_t lines = 0, longLines = 0;        // whole lines read; those longer than 64 KiB
    std::int64_t bytesRead = 0;                   // bytes taken from the file (decompressed)
    // The call in progress where the read begins: the remembered log's at its offset, for a new
    // file that of the file before it (or the log path's).
    history::Source call{};
    bool changed() const { return how == How::New ? to > 0 || scanned > 0 : to != from || scanned != scannedBefore; }
};

struct LogLines {
    // Before the first line of each file that is read (not for one passed over).
    std::function<void(const FileRead& file)> begin;
    // The lines, without their line ends, a block at a time; the views live until the call returns.
    std::function<void(std::span<const std::string_view> lines)> lines;
    // After the last line of a file: the call in progress at its end, set into the source.
    std::function<void(history::Source& source)> end;
};

struct LogRead {
    std::vector<FileRead> files;
    bool absent = false;                      // the path itself was not there (rotated away)
    bool missing = false;                     // ...nor any file rotated from it, and it was never read
    std::optional<std::int64_t> newestMtime;  // the newest time of change among the files seen
};

// Reads the log `path` (of `kind`) and, with `followRotated`, its rotated files, as the header
// says.  `last` is the log's path as the last run left it (none on the first).  A log that is
// absent is no error (the caller decides about one that is missing altogether).  A file that
// cannot be read (another compression, a damaged one) ends the run with status 65, naming it.
LogRead readLog(const std::string& kind, const std::string& path, bool followRotated,
                const std::optional<history::LogPath>& last, KnownLogs& known, const LogLines& out,
                Messages* progress = nullptr);

}  // namespace korva::cli
