// A preloaded library that makes one write to a regular file fail, for the I/O fault tests.
// KORVA_FAIL_WRITE=N fails the Nth write() to a regular file of the process with ENOSPC (or the
// errno given in KORVA_FAIL_ERRNO); every other write goes through unchanged.  Writes to
// terminals, pipes and devices are not counted.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using WriteFn = ssize_t (*)(int, const void*, size_t);

struct Plan {
    long failAt = 0;
    int err = ENOSPC;
    long count = 0;
    WriteFn real = nullptr;
    Plan() {
        if (const char* n = std::getenv("KORVA_FAIL_WRITE")) failAt = std::atol(n);
        if (const char* e = std::getenv("KORVA_FAIL_ERRNO")) err = std::atoi(e);
        real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
    }
};

Plan& plan() {
    static Plan p;
    return p;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buf, size_t count) {
    Plan& p = plan();
    struct stat st {};
    if (p.failAt > 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ++p.count == p.failAt) {
        errno = p.err;
        return -1;
    }
    return p.real(fd, buf, count);
}
