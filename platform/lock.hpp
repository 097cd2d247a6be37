// An exclusive lock on a lock file, for the runs that rewrite a file: one writer at a time.  The
// lock is an flock on the open lock file, so the system releases it when its holder ends in any
// way (a kill included); the lock file itself is created when missing and never removed.
#pragma once

#include <functional>
#include <span>
#include <string>

namespace korva {

class FileLock {
public:
    FileLock() = default;
    ~FileLock() { release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // Opens the lock file at `path` (creating it when missing) and takes the lock.  While another
    // run holds it, calls `waiting(secondsLeft)` about ten times a second, and gives up after
    // `waitSeconds` seconds: false then, and nothing is held.  The callback may throw (a break),
    // which ends the wait.  A lock file that cannot be opened ends the run with a RunError.
    //
    // The lock must be a file of its own, or the run would lock a file it then replaces or
    // writes, and a second lock of the same run on that file (a temporary file's) would wait for
    // ever: a lock file that is not a regular file (a symbolic link is never followed), that has
    // a second name (a hard link: to the master file, to a temporary file of the run), or that
    // is the file any of `filesOfTheRun` leads to, is refused with error 5 (access denied).
    bool acquire(const std::string& path, int waitSeconds, const std::function<void(int secondsLeft)>& waiting,
                 std::span<const std::string> filesOfTheRun = {});
    bool held() const { return fd_ >= 0; }
    void release();

private:
    int fd_ = -1;
};

// The longest wait for a lock: the KORVA_LOCK_WAIT_SECONDS environment variable when it holds a
// number from 0 to 3600 (for tests), otherwise `standard`.  Read once by a program's main().
int lockWaitSeconds(int standard);

}  // namespace korva
