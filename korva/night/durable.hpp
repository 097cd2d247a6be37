// Files written so that a crash leaves the old or the new one: written beside their name, flushed
// to disk, renamed, and their directory synced.  Failures end the run with a cli::Failure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "korva/night/messages.hpp"
#include "platform/lock.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

// Whether a write waits for the disk (see replaceFile).
enum class Durability { Synced, Unsynced };

// Flushes the directory's entries to disk (after a rename or a removal in it).
void syncDirectory(const std::string& directory);

// Flushes an existing file's data to disk.
void syncFile(const std::string& path);

// Creates (or empties) `path`, writes `bytes` and flushes them to disk (unless Unsynced).
void writeFileSynced(const std::string& path, std::string_view bytes, Durability durability = Durability::Synced);

// Renames `from` over `to` and syncs the directory.
void renameSynced(const std::string& from, const std::string& to);

// Writes `bytes` as the new content of `path`: beside it (".<name>.new"), renamed into place.  An
// existing file's permission bits are kept.  Synced: the new file and then the directory are
// flushed to disk, so the replacement outlives a power cut; Unsynced leaves that to the system
// (a crash of the program still leaves the old or the new file whole).
void replaceFile(const std::string& path, std::string_view bytes, Durability durability = Durability::Synced);

// Renames the written `temporary` over `path`, keeping an existing file's permission bits.
void putInPlace(const std::string& temporary, const std::string& path, Durability durability);

// Freeing a large file's blocks takes the file system a while (a list of a million lines: about
// ten milliseconds).  An old file that a rename is about to replace is first given a second name
// (".<name>.old"), so that the rename frees nothing; that name is removed on a thread of its
// own while the run goes on, and at the latest when this object is destroyed.  A ".<name>.old"
// left by a run cut short is removed by the next one.
class DeferredRemoval {
public:
    DeferredRemoval() = default;
    ~DeferredRemoval();
    DeferredRemoval(const DeferredRemoval&) = delete;
    DeferredRemoval& operator=(const DeferredRemoval&) = delete;

    // Links `path` (when it is a regular file) to its second name; call before the rename.
    void keepAside(const std::string& path);
    // Removes a second name of `path` that a run cut short left behind.
    static void removeLeftOver(const std::string& path);
    // Starts removing the second name; call after the rename.
    void start();

private:
    std::string aside_;
    std::thread thread_;
};

// The whole content of a file, or std::nullopt when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path);

// A file's size and hash (platform/hash.hpp), std::nullopt when it does not exist.
struct Fingerprint {
    std::int64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
};
std::optional<Fingerprint> fingerprintOf(const std::string& path);

// The exclusive lock of the master file's writers: an flock on "<master path>.lock" (created when
// missing, never removed, so a crashed holder leaves no stale lock).
// Takes the master file's lock (the one bulletin and report take: "<master>.lock" beside the
// file the path leads to), waiting up to 60 seconds (or KORVA_LOCK_WAIT_SECONDS, for tests)
// while another run holds it and saying so once in the log; ends the run with status 75 when the
// wait runs out.
void lockMaster(FileLock& lock, const std::string& masterPath, Messages& log);

}  // namespace korva::cli
