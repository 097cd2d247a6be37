// A preloaded library that kills the process (SIGKILL, as a crash or a power cut would end it)
// just before its Nth write to a regular file or its Nth rename, for the crash tests.
// KORVA_KILL_AT=N picks the write; KORVA_KILL_COUNT=PATH writes the number of writes and renames
// the process made to PATH when it exits normally.  write(), pwrite() (SQLite's way) and
// rename() are counted; writes to terminals and pipes are not.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using RenameFn = int (*)(const char*, const char*);

struct Plan {
    long killAt = 0;
    long count = 0;
    const char* countPath = nullptr;
    WriteFn write = nullptr;
    PwriteFn pwrite = nullptr;
    PwriteFn pwrite64 = nullptr;
    RenameFn rename = nullptr;
    Plan() {
        if (const char* n = std::getenv("KORVA_KILL_AT")) killAt = std::atol(n);
        countPath = std::getenv("KORVA_KILL_COUNT");
        write = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
        pwrite = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
        pwrite64 = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite64"));
        rename = reinterpret_cast<RenameFn>(dlsym(RTLD_NEXT, "rename"));
    }
    ~Plan() {
        if (countPath == nullptr) return;
        char text[32];
        const int n = std::snprintf(text, sizeof text, "%ld\n", count);
        const int fd = ::open(countPath, O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (fd >= 0) {
            write(fd, text, static_cast<size_t>(n));
            ::close(fd);
        }
    }
    void point() {
        if (++count == killAt) ::kill(::getpid(), SIGKILL);
    }
    void pointIfFile(int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) point();
    }
};

Plan& plan() {
    static Plan p;
    return p;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    plan().pointIfFile(fd);
    return plan().write(fd, buf, count);
}

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) {
    plan().pointIfFile(fd);
    return plan().pwrite(fd, buf, count, offset);
}

extern "C" ssize_t pwrite64(int fd, const void* buf, size_t count, off_t offset) {
    plan().pointIfFile(fd);
    return plan().pwrite64(fd, buf, count, offset);
}

extern "C" int rename(const char* from, const char* to) {
    plan().point();
    return plan().rename(from, to);
}
