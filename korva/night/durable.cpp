#include "korva/night/durable.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "korva/night/status.hpp"
#include "platform/files.hpp"
#include "common/master.hpp"
#include "platform/hash.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

namespace {

[[noreturn]] void failOn(const std::string& path, int status) {
    throw Failure{status, path + ": " + std::strerror(errno)};
}

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

}  // namespace

void syncDirectory(const std::string& directory) {
    Fd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0) failOn(directory, kIoError);
    if (::fsync(fd.get()) != 0) failOn(directory, kIoError);
}

void syncFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) failOn(path, kIoError);
    if (::fsync(fd.get()) != 0) failOn(path, kIoError);
}

void writeFileSynced(const std::string& path, std::string_view bytes, Durability durability) {
    Fd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (fd.get() < 0) failOn(path, kCannotCreate);
    if (!writeAll(fd.get(), bytes.data(), bytes.size())) failOn(path, kIoError);
    if (durability == Durability::Synced && ::fsync(fd.get()) != 0) failOn(path, kIoError);
    if (::close(fd.release()) != 0) failOn(path, kIoError);
}

void renameSynced(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) failOn(to, kCannotCreate);
    syncDirectory(directoryOf(to));
}

void putInPlace(const std::string& temporary, const std::string& path, Durability durability) {
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::chmod(temporary.c_str(), old.st_mode & 07777);
    if (durability == Durability::Synced) {
        renameSynced(temporary, path);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        failOn(path, kCannotCreate);
    }
}

DeferredRemoval::~DeferredRemoval() {
    if (thread_.joinable()) thread_.join();
    else if (!aside_.empty()) ::unlink(aside_.c_str());
}

namespace {

// ".<name>.old" beside the name, as the temporary is ".<name>.new".
std::string asideNameFor(const std::string& path) {
    std::string aside = temporaryNameFor(path);
    aside.replace(aside.size() - 3, 3, "old");
    return aside;
}

}  // namespace

void DeferredRemoval::removeLeftOver(const std::string& path) { ::unlink(asideNameFor(path).c_str()); }

void DeferredRemoval::keepAside(const std::string& path) {
    const std::string aside = asideNameFor(path);
    ::unlink(aside.c_str());
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::link(path.c_str(), aside.c_str()) == 0) aside_ = aside;
}

void DeferredRemoval::start() {
    if (aside_.empty() || thread_.joinable()) return;
    thread_ = std::thread([aside = aside_] { ::unlink(aside.c_str()); });
}

void replaceFile(const std::string& path, std::string_view bytes, Durability durability) {
    // The suite's own replacement: the temporary name is created exclusively and held under a
    // lock while it exists, a link at the target has its target replaced, a device or FIFO is
    // written directly; the same rules as the programs' copies and master file.
    try {
        Replacement replacement;
        replacement.create(path, Module::TextFile);
        if (!writeAll(replacement.fd(), bytes.data(), bytes.size()))
            throw RunError(kShortWrite, Module::TextFile, Op::Write, path + ": " + std::strerror(errno));
        replacement.commit(durability == Durability::Synced);
    } catch (const RunError& error) {
        throw Failure{error.offset() == static_cast<std::uint16_t>(Op::Create) ? kCannotCreate : kIoError,
                      error.detail()};
    }
}

std::optional<std::string> readWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        if (errno == ENOENT) return std::nullopt;
        failOn(path, kNoInput);
    }
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) failOn(path, kIoError);
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<Fingerprint> fingerprintOf(const std::string& path) {
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    return Fingerprint{.size = static_cast<std::int64_t>(bytes->size()), .hash = hashBytes(*bytes)};
}

void lockMaster(FileLock& lock, const std::string& masterPath, Messages& log) {
    constexpr int kLockWaitSeconds = 60;
    const int wait = lockWaitSeconds(kLockWaitSeconds);
    bool told = false;
    const bool taken = lock.acquire(masterLockPath(masterPath), wait, [&](int) {
        if (!told) log.step(masterPath + " is in use by another run; waiting up to " + std::to_string(wait) + " seconds");
        told = true;
    });
    if (!taken) throw Failure{kLockBusy, masterPath + " is in use by another run"};
}

}  // namespace korva::cli
