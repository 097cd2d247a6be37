// Files written so that a crash leaves the old or the new one, through platform/durable.hpp;
// here a failure of the file layer becomes the run's cli::Failure, by failureFor.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/night/messages.hpp"
#include "korva/night/status.hpp"
#include "platform/durable.hpp"
#include "platform/error.hpp"
#include "platform/lock.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

using korva::DeferredRemoval;
using korva::Fingerprint;

// What a file was to the run when an operation on it failed: that decides the exit status.
enum class FileRole {
    Program,  // a file of the programs' own layer (lists, master files): by its run-time error
    Input,    // a file read whole: 66 when it cannot be opened, 74 when reading it fails
    Output,   // a file written whole: 73 when it cannot be made or renamed into place, 74 else
    Log,      // a log read from where the last night stopped: 66 when missing or unreadable, 74 else
};

// The exit status and message for a failure of the file layer: the one translation of korva.
Failure failureFor(const RunError& error, FileRole role = FileRole::Program);

// Whether a write waits for the disk (see replaceFile).
enum class Durability { Synced, Unsynced };

// Flushes an existing file's data to disk.
void syncFile(const std::string& path);

// Renames `from` over `to` and syncs the directory.
void renameSynced(const std::string& from, const std::string& to);

// Writes `bytes` as the new content of `path`: beside it (".<name>.new"), renamed into place.  An
// existing file's permission bits are kept.  Synced: the new file and then the directory are
// flushed to disk, so the replacement outlives a power cut; Unsynced leaves that to the system
// (a crash of the program still leaves the old or the new file whole).
void replaceFile(const std::string& path, std::string_view bytes, Durability durability = Durability::Synced);

// Renames the written `temporary` over `path`, keeping an existing file's permission bits.
void putInPlace(const std::string& temporary, const std::string& path, Durability durability);

// The whole content of a file, or std::nullopt when it does not exist.
std::optional<std::string> readWholeFile(const std::string& path);

// A file's size and hash (platform/hash.hpp), std::nullopt when it does not exist.
std::optional<Fingerprint> fingerprintOf(const std::string& path);

// Takes the master file's lock (the one bulletin and report take: "<master>.lock" beside the
// file the path leads to), waiting as long as they do (kMasterLockWaitSeconds, or
// KORVA_LOCK_WAIT_SECONDS for tests) while another run holds it and saying so once in the log;
// ends the run with status 75 when the wait runs out.  A lock file that is the master file or any
// of `filesOfTheRun` (another name of one of them), or that has a second name, ends it with
// status 73 (see FileLock::acquire).
void lockMaster(FileLock& lock, const std::string& masterPath, Messages& log,
                const std::vector<std::string>& filesOfTheRun = {});

}  // namespace korva::cli
