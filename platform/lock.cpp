/*
 * Takes an exclusive flock by polling: the lock file is opened, checked to be a regular file with
 * a single name that is none of the run's own files, and then tried without blocking until it is
 * free or the deadline has passed. The descriptor stays in a local variable until the lock is won,
 * so fd_ is set only while the lock is held. Refusals, a throwing callback and a timeout each
 * close it on the way out. A timeout returns false; other failures are thrown as RunError.
 */
#include "platform/lock.hpp"

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/error.hpp"

namespace korva {

namespace {

[[noreturn]] void fail(int code, const std::string& path, int err) {
    throw RunError(code, Module::LockFile, Op::Create, path + ": " + std::strerror(err), path, err);
}

int openLockFile(const std::string& path) {
    for (;;) {
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EACCES) {
            // A lock file of another user that this one may only read locks just as well.
            fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            // Whatever stopped the second open, the refusal of the first is the one reported.
            if (fd < 0) errno = EACCES;
        }
        if (fd >= 0) return fd;
        if (errno == EINTR) continue;
        // A symbolic link at the lock's name is refused, not followed.
        if (errno == ELOOP) fail(kAccessDenied, path, errno);
        fail(codeFromErrno(errno, Op::Create, path), path, errno);
    }
}

[[noreturn]] void refuse(const std::string& path, const std::string& why) {
    throw RunError(kAccessDenied, Module::LockFile, Op::Create, path + ": " + why, path, EINVAL);
}

}  // namespace

bool FileLock::acquire(const std::string& path, int waitSeconds, const std::function<void(int secondsLeft)>& waiting,
                       std::span<const std::string> filesOfTheRun) {
    // A lock held from an earlier call is given up first, even when this call then fails.
    release();
    const int fd = openLockFile(path);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(kAccessDenied, path, EINVAL);
    }
    if (st.st_nlink != 1) {
        ::close(fd);
        refuse(path, "the lock file has another name (a hard link); it must be a file of its own");
    }
    for (const std::string& file : filesOfTheRun) {
        struct stat other {};
        // The lock file exists by now, so a listed name that does not exist cannot be it.
        if (file.empty() || ::stat(file.c_str(), &other) != 0) continue;
        if (other.st_dev == st.st_dev && other.st_ino == st.st_ino) {
            ::close(fd);
            refuse(path, "the lock file is " + file + " itself; it must be a file of its own");
        }
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
    try {
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                fd_ = fd;
                return true;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) fail(codeFromErrno(errno, Op::Create, path), path, errno);
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // With waitSeconds 0 the lock is still tried once, and the callback is not called.
            if (left.count() <= 0) break;
            // Rounded up, so 1500 ms left is told as 2 seconds and the last millisecond as 1, not
            // 0.
            waiting(static_cast<int>((left.count() + 999) / 1000));
            // At most 100 ms, which keeps the nanoseconds below a full second; with 40 ms left it
            // sleeps 40 and tries once more.
            const long step = std::min<long>(100, static_cast<long>(left.count()));
            const timespec pause{0, step * 1000000L};
            ::nanosleep(&pause, nullptr);
        }
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return false;
}

void FileLock::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
}

int lockWaitSeconds(int standard) {
    const char* text = std::getenv("KORVA_LOCK_WAIT_SECONDS");
    if (text == nullptr || *text == '\0') return standard;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // Text after the number, as in "5s", gives the standard wait; a number too large for strtol
    // comes back as LONG_MAX and fails the range check.
    if (*end != '\0' || value < 0 || value > 3600) return standard;
    return static_cast<int>(value);
}

}  // namespace korva
