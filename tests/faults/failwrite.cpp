// A preloaded library for the I/O fault and crash tests.
//
// KORVA_FAIL_WRITE=N fails the Nth write() to a regular file of the process with ENOSPC (or the
// errno given in KORVA_FAIL_ERRNO); every other write goes through unchanged.
//
// KORVA_FAIL_READ=N fails the Nth read() from a regular file other than standard input (where
// the tests put the keys) with EIO, whichever thread reads; every other read goes through.
//
// KORVA_KILL_AT=N kills the process with SIGKILL at the Nth file operation: a write() to a
// regular file (half of it is written first, so the kill leaves a torn block), an fsync(), an
// fdatasync(), a rename(), a link() or a linkat().  The operations are counted from the start of
// the process.
//
// KORVA_FAIL_LINK=E fails every link() and linkat() with errno E, as a file system without hard
// links or a link to another file system would.
//
// Writes to terminals, pipes and devices are not counted.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using ReadFn = ssize_t (*)(int, void*, size_t);
using FsyncFn = int (*)(int);
using RenameFn = int (*)(const char*, const char*);
using LinkFn = int (*)(const char*, const char*);
using LinkatFn = int (*)(int, const char*, int, const char*, int);

struct Plan {
    long failAt = 0;
    int err = ENOSPC;
    long count = 0;
    long killAt = 0;
    long operations = 0;
    long failReadAt = 0;
    std::atomic<long> reads{0};
    WriteFn realWrite = nullptr;
    ReadFn realRead = nullptr;
    FsyncFn realFsync = nullptr;
    RenameFn realRename = nullptr;
    FsyncFn realFdatasync = nullptr;
    LinkFn realLink = nullptr;
    LinkatFn realLinkat = nullptr;
    int linkErr = 0;
    Plan() {
        if (const char* n = std::getenv("KORVA_FAIL_WRITE")) failAt = std::atol(n);
        if (const char* e = std::getenv("KORVA_FAIL_ERRNO")) err = std::atoi(e);
        if (const char* k = std::getenv("KORVA_KILL_AT")) killAt = std::atol(k);
        if (const char* l = std::getenv("KORVA_FAIL_LINK")) linkErr = std::atoi(l);
        if (const char* r = std::getenv("KORVA_FAIL_READ")) failReadAt = std::atol(r);
        realWrite = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
        realRead = reinterpret_cast<ReadFn>(dlsym(RTLD_NEXT, "read"));
        realFsync = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fsync"));
        realRename = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
        realFdatasync = reinterpret_cast<FsyncFn>(dlsym(RTLD_NEXT, "fdatasync"));
        realLink = reinterpret_cast<LinkFn>(dlsym(RTLD_NEXT, "link"));
        realLinkat = reinterpret_cast<LinkatFn>(dlsym(RTLD_NEXT, "linkat"));
    }
    // Counts one file operation; true when it is the one to be killed at.
    bool killNow() { return killAt > 0 && ++operations == killAt; }
};

Plan& plan() {
    static Plan p;
    return p;
}

bool isRegular(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

[[noreturn]] void die() {
    kill(getpid(), SIGKILL);
    for (;;) pause();
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    Plan& p = plan();
    if ((p.failAt > 0 || p.killAt > 0) && isRegular(fd)) {
        if (p.failAt > 0 && ++p.count == p.failAt) {
            errno = p.err;
            return -1;
        }
        if (p.killNow()) {
            p.realWrite(fd, buf, count / 2);
            die();
        }
    }
    return p.realWrite(fd, buf, count);
}

extern "C" ssize_t read(int fd, void* buf, size_t count) {
    Plan& p = plan();
    if (p.failReadAt > 0 && fd != 0 && isRegular(fd) && ++p.reads == p.failReadAt) {
        errno = EIO;
        return -1;
    }
    return p.realRead(fd, buf, count);
}

extern "C" int fsync(int fd) {
    Plan& p = plan();
    if (p.killNow()) die();
    return p.realFsync(fd);
}

extern "C" int rename(const char* from, const char* to) {
    Plan& p = plan();
    if (p.killNow()) die();
    return p.realRename(from, to);
}

extern "C" int fdatasync(int fd) {
    Plan& p = plan();
    if (p.killNow()) die();
    return p.realFdatasync(fd);
}

extern "C" int link(const char* from, const char* to) {
    Plan& p = plan();
    if (p.killNow()) die();
    if (p.linkErr != 0) {
        errno = p.linkErr;
        return -1;
    }
    return p.realLink(from, to);
}

extern "C" int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    Plan& p = plan();
    if (p.killNow()) die();
    if (p.linkErr != 0) {
        errno = p.linkErr;
        return -1;
    }
    return p.realLinkat(fromDir, from, toDir, to, flags);
}
