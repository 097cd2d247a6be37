// Reading a log from where the last run stopped.  A log is known by its device and inode, the
// offset reached, and hashes of two windows of the bytes before that offset: its first and its
// last (up to) 64 KiB.  A log that matches a stored source in all of them goes on from the
// offset; one whose inode is new, that shrank or whose windows differ is read from its start.
// Only whole lines are read: a last line without its line end stays for the next run.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "korva/store/history.hpp"
#include "korva/night/messages.hpp"

namespace korva::cli {

constexpr std::int64_t kWindowBytes = 64 * 1024;

struct LogRead {
    history::Source source;      // the log's identity after the read; id 0 for a new source
    std::int64_t from = 0;       // the offset the read began at
    std::int64_t size = 0;       // the file's size when it was opened
    std::string restartReason;   // why a known log (or its path) is read from its start; empty otherwise
    std::int64_t bytesRead = 0;  // bytes read from the file, the windows' checks included
    std::int64_t lines = 0;      // whole lines read
};

// Reads the whole lines of the log at `path` that follow what `known` (the stored sources of its
// kind) has read, passing them without their line ends to `lines`, a block at a time.  `start` is told where the read
// begins (and, through the source, the call a callers log carries) before the first line.  With
// `progress`, a long read shows a progress bar.  Lines end at CR LF, CR or LF; a
// character 26 ends the data.  A CR that is the last byte stays for the next run, since its LF
// may follow.  A missing or unreadable log ends the run with status 66.
LogRead readNewLines(const std::string& kind, const std::string& path, std::span<const history::Source> known,
                     const std::function<void(const LogRead& start)>& start,
                     const std::function<void(std::span<const std::string_view> lines)>& lines,
                     Messages* progress = nullptr);

}  // namespace korva::cli
