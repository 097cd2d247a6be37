// A preloaded library that kills the process (SIGKILL, as a crash or a power cut would end it)
// just before its Nth write to a regular file or its Nth rename, for the crash tests.
// KORVA_KILL_AT=N picks the write; KORVA_KILL_COUNT=PATH writes the number of writes and renames
// the process made to PATH when it exits normally.  write(), pwrite() (SQLite's way) and
// rename() are counted; writes to terminals and pipes are not.  KORVA_EDIT_AT=N edits the master
// file KORVA_EDIT_PATH by hand just before the Nth write or rename instead, as a sysop's editor
// would while the process runs (it takes no lock): its first record gains 100 downloads, in place.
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
    long editAt = 0;
    long count = 0;
    const char* countPath = nullptr;
    const char* editPath = nullptr;
    WriteFn write = nullptr;
    PwriteFn pwrite = nullptr;
    PwriteFn pwrite64 = nullptr;
    RenameFn rename = nullptr;
    Plan() {
        if (const char* n = std::getenv("KORVA_KILL_AT")) killAt = std::atol(n);
        countPath = std::getenv("KORVA_KILL_COUNT");
        if (const char* n = std::getenv("KORVA_EDIT_AT")) editAt = std::atol(n);
        editPath = std::getenv("KORVA_EDIT_PATH");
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
        if (count == editAt && editPath != nullptr) editMaster();
    }
    // The downloads of the first record (bytes 13-14, little-endian) raised by 100.
    void editMaster() const {
        const int fd = ::open(editPath, O_RDWR);
        if (fd < 0) return;
        unsigned char b[2];
        if (::pread(fd, b, 2, 13) == 2) {
            const int downloads = (b[0] | b[1] << 8) + 100;
            b[0] = static_cast<unsigned char>(downloads & 0xFF);
            b[1] = static_cast<unsigned char>(downloads >> 8 & 0xFF);
            pwrite(fd, b, 2, 13);
        }
        ::close(fd);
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
