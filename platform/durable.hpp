// Whole files written so that a crash leaves the old or the new one (written beside their name,
// flushed, renamed, their directory synced), whole files read, and the small file and directory
// operations around them.  Every failure is a RunError of Module::TextFile that names the path,
// the operation and the system's errno; the program decides what it means to its user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/error.hpp"

namespace korva {

// Flushes a directory's entries to disk after a rename or a removal in it.  A directory that
// cannot be opened, or a file system that cannot sync one (EINVAL, EROFS), is passed over: the
// change itself has been made.  Any other failure of the sync is a RunError of `module`, Op::Close.
void syncDirectory(const std::string& directory, Module module = Module::TextFile);

// Flushes an existing file's data to disk (Op::OpenRead when it cannot be opened, Op::Close when
// the flush fails).
void syncFile(const std::string& path);

// Renames `from` over `to` (Op::Rename on failure) and syncs the directory.
void renameSynced(const std::string& from, const std::string& to);

// Renames the written `temporary` over `path`, keeping an existing file's permission bits; the
// directory is synced only with `waitForDisk`.
void putInPlace(const std::string& temporary, const std::string& path, bool waitForDisk);

// Writes `bytes` as the new content of `path` through a Replacement (platform/replace.hpp):
// beside it, renamed into place, an existing file's permission bits kept; with `waitForDisk`
// the new file and its directory are flushed so that the replacement outlives a power cut.
void replaceFile(const std::string& path, std::string_view bytes, bool waitForDisk = true);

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

// The whole content of a file, or std::nullopt when it does not exist (Op::OpenRead, Op::Read
// on failure).
std::optional<std::string> readWholeFile(const std::string& path);

// A file's size and hash (platform/hash.hpp), std::nullopt when it does not exist.
struct Fingerprint {
    std::int64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const Fingerprint&) const = default;
};
std::optional<Fingerprint> fingerprintOf(const std::string& path);

// What a path leads to after its links, when it exists.
struct PathInfo {
    bool regular = false;
    bool directory = false;
    unsigned permissions = 0;  // the mode's low twelve bits
    std::int64_t size = 0;
    std::int64_t changed = 0;  // the last change of the file or of its status (ctime), in nanoseconds
};
std::optional<PathInfo> pathInfo(const std::string& path);

// Removes the name `path`; true when it was removed, false when it was not (missing or refused).
bool removeName(const std::string& path);

// Gives `path` the permission bits of `model` when `model` exists; nothing otherwise.
void copyPermissions(const std::string& model, const std::string& path);

// Makes the directory `path`: true when it was made (its parent then synced), false when it was
// there already; any other failure is a RunError (Op::Create).
bool makeDirectory(const std::string& path);

// Makes the directory `path` and those on the way when missing: 0, or the errno of the failure
// (ENOTDIR when `path` is there but is no directory).
int makeDirectories(const std::string& path);

// 0 when this run may read `path`, otherwise the errno that says why not.
int unreadableBecause(const std::string& path);

// The names of the regular files in `directory` (none when it cannot be read), unsorted.
std::vector<std::string> regularFilesIn(const std::string& directory);

// The working directory, or "" when it cannot be told.
std::string workingDirectory();

// Creates `path` exclusively (never through a link) with the permission bits `mode` (less the
// umask) and writes `bytes`, not waiting for the disk: false, with nothing written, when a name
// is already there; any other failure is a RunError (Op::Create for the creation, Op::Write or
// Op::Close after it).
bool writeNewFile(const std::string& path, std::string_view bytes, unsigned mode = 0666);

}  // namespace korva
