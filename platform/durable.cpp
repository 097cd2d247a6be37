/*
 * Puts whole files in place by rename and wraps the small file and directory calls around that. A
 * failure either leaves as a RunError, built from an errno taken before another system call can
 * change it, or comes back as a return value where the caller may carry on. In putInPlace the mode
 * is copied first, then the rename is made, then the directory is synced if asked. DeferredRemoval
 * spans a rename: keepAside before it, start after it, and the destructor ends whatever is still
 * open.
 */
#include "platform/durable.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/files.hpp"
#include "platform/hash.hpp"
#include "platform/replace.hpp"

namespace korva {

namespace {

[[noreturn]] void fail(Op op, const std::string& path, int err) { failFile(Module::TextFile, op, path, err); }

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Not copyable, because two owners of one descriptor would close the same number twice.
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

// ".<name>.old" beside the name, as the temporary is ".<name>.new".
std::string asideNameFor(const std::string& path) {
    // Relies on the temporary name ending in the three letters "new": "/d/.list.new" becomes
    // "/d/.list.old".
    std::string aside = temporaryNameFor(path);
    aside.replace(aside.size() - 3, 3, "old");
    return aside;
}

}  // namespace

void syncDirectory(const std::string& directory, Module module) {
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    // errno is looked at only when fsync failed, since the || stops at a success.
    const bool ok = ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
    // Saved before the close below, which may set errno itself.
    const int err = errno;
    ::close(fd);
    if (!ok) failFile(module, Op::Close, directory, err);
}

void syncFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) fail(Op::OpenRead, path, errno);
    if (::fsync(fd.get()) != 0) fail(Op::Close, path, errno);
}

// Only the directory entry is flushed here; for the content to outlive a power cut as well, the
// data of `from` must have been flushed before.
void renameSynced(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) fail(Op::Rename, to, errno);
    syncDirectory(directoryOf(to));
}

void putInPlace(const std::string& temporary, const std::string& path, bool waitForDisk) {
    // Has to come before the rename: afterwards `path` names the new file and the old mode can no
    // longer be read from it.
    copyPermissions(path, temporary);
    if (waitForDisk) {
        renameSynced(temporary, path);
    } else if (::rename(temporary.c_str(), path.c_str()) != 0) {
        fail(Op::Rename, path, errno);
    }
}

void replaceFile(const std::string& path, std::string_view bytes, bool waitForDisk) {
    // The suite's own replacement: the temporary name is created exclusively and held under a
    // lock while it exists, a link at the target has its target replaced, a device or FIFO is
    // written directly; the same rules as the programs' copies and master file.
    Replacement replacement;
    replacement.create(path, Module::TextFile);
    // A failed write throws here, so commit is reached only when all the bytes have been written.
    if (!writeAll(replacement.fd(), bytes.data(), bytes.size())) fail(Op::Write, path, errno);
    replacement.commit(waitForDisk);
}

DeferredRemoval::~DeferredRemoval() {
    // A std::thread destroyed while still joinable terminates the program, hence the join. When
    // start was not called, the second name is removed here instead.
    if (thread_.joinable()) thread_.join();
    else if (!aside_.empty()) ::unlink(aside_.c_str());
}

void DeferredRemoval::removeLeftOver(const std::string& path) { ::unlink(asideNameFor(path).c_str()); }

void DeferredRemoval::keepAside(const std::string& path) {
    // A second name already there is unlinked first, because link fails with EEXIST on an existing
    // name.
    const std::string aside = asideNameFor(path);
    ::unlink(aside.c_str());
    struct stat st {};
    // lstat does not follow a symbolic link, so a link at `path` gets no second name. aside_ is
    // set only after link succeeded; otherwise it stays as it was, and when empty it leaves start
    // and the destructor nothing to do.
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::link(path.c_str(), aside.c_str()) == 0)
        aside_ = aside;
}

void DeferredRemoval::start() {
    // The joinable test makes a second call harmless: assigning to a thread that is still joinable
    // would terminate the program.
    if (aside_.empty() || thread_.joinable()) return;
    // The lambda holds its own copy of the name, so the thread shares no member with this object.
    thread_ = std::thread([aside = aside_] { ::unlink(aside.c_str()); });
}

std::optional<std::string> readWholeFile(const std::string& path) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        // Only a missing file is an empty result; a refused or otherwise failed open throws.
        if (errno == ENOENT) return std::nullopt;
        fail(Op::OpenRead, path, errno);
    }
    std::string out;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A signal that interrupts the read before any data came is no failure, so the same read
        // is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail(Op::Read, path, errno);
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<Fingerprint> fingerprintOf(const std::string& path) {
    const std::optional<std::string> bytes = readWholeFile(path);
    if (!bytes) return std::nullopt;
    // The size is counted from the bytes read, not taken from stat, so size and hash describe the
    // same content.
    return Fingerprint{.size = static_cast<std::int64_t>(bytes->size()), .hash = hashBytes(*bytes)};
}

std::optional<PathInfo> pathInfo(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // A change time of 2 seconds and 5 nanoseconds gives `changed` 2000000005.
    return PathInfo{.regular = S_ISREG(st.st_mode),
                    .directory = S_ISDIR(st.st_mode),
                    .permissions = static_cast<unsigned>(st.st_mode & 07777),
                    .size = static_cast<std::int64_t>(st.st_size),
                    .changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}

bool removeName(const std::string& path) { return ::unlink(path.c_str()) == 0; }

void copyPermissions(const std::string& model, const std::string& path) {
    struct stat old {};
    // stat follows links, so a link as `model` lends the mode of its target. Without a `model`,
    // `path` keeps the mode it was created with.
    if (::stat(model.c_str(), &old) == 0) ::chmod(path.c_str(), old.st_mode & 07777);
}

bool makeDirectory(const std::string& path) {
    if (::mkdir(path.c_str(), 0777) == 0) {
        syncDirectory(directoryOf(path));
        return true;
    }
    if (errno != EEXIST) fail(Op::Create, path, errno);
    return false;
}

int makeDirectories(const std::string& path) {
    // The search starts at 1 so that a leading slash is not taken for a part: "/a/b" makes "/a",
    // then "/a/b". On the last pass `slash` is npos and substr gives the whole path.
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    // EEXIST was accepted above whatever the name stands for, so this tells a directory from a
    // file at `path`.
    if (::stat(path.c_str(), &st) != 0) return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

int unreadableBecause(const std::string& path) { return ::access(path.c_str(), R_OK) == 0 ? 0 : errno; }

std::vector<std::string> regularFilesIn(const std::string& directory) {
    std::vector<std::string> names;
    DIR* dir = ::opendir(directory.c_str());
    if (dir == nullptr) return names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // The entry name is relative to `directory`, so it is joined to it for stat. A link to a
        // regular file counts as one; an entry that stat fails on is passed over.
        if (::stat((directory + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(name);
    }
    ::closedir(dir);
    return names;
}

std::string workingDirectory() {
    char buffer[PATH_MAX];
    return ::getcwd(buffer, sizeof buffer) != nullptr ? std::string(buffer) : std::string();
}

bool writeNewFile(const std::string& path, std::string_view bytes, unsigned mode) {
    // O_EXCL makes the test for an existing name and the creation one step, so of two runs
    // creating the same name only one succeeds.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          static_cast<mode_t>(mode));
    if (fd < 0) {
        if (errno == EEXIST) return false;
        fail(Op::Create, path, errno);
    }
    const bool written = writeAll(fd, bytes.data(), bytes.size());
    // Kept because the close below may change errno before the failed write is reported.
    const int writeErr = errno;
    if (::close(fd) != 0) fail(Op::Close, path, errno);
    if (!written) fail(Op::Write, path, writeErr);
    return true;
}

}  // namespace korva
