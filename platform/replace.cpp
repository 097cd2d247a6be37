#include "platform/replace.hpp"

#include "platform/durable.hpp"

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korva {

namespace {

// Whether the descriptor and the name refer to the same file (the name itself, not a link's
// target).
bool namesDescriptor(int fd, const std::string& path) {
    struct stat byFd {
    }, byName{};
    if (::fstat(fd, &byFd) != 0 || ::lstat(path.c_str(), &byName) != 0) return false;
    return byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

void lockExclusive(int fd) {
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
}

}  // namespace

std::string followLinks(const std::string& path) {
    std::string p = path;
    // As many links as the system itself follows; a longer chain is left to the open to refuse.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(p.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return p;
        std::string link(buf, static_cast<std::size_t>(n));
        const auto slash = p.find_last_of('/');
        if (link.front() == '/' || slash == std::string::npos) p = link;
        else p = p.substr(0, slash + 1) + link;
    }
    return p;
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string temporaryNameFor(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, nameStart) + "." + path.substr(nameStart) + ".new";
}

bool fileIdOf(const std::string& path, FileId& id) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool nameIdOf(const std::string& path, FileId& id, std::uint64_t& links) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    id = {st.st_dev, st.st_ino};
    links = static_cast<std::uint64_t>(st.st_nlink);
    return true;
}

bool sameFile(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    FileId first, second;
    const bool firstExists = fileIdOf(a, first);
    const bool secondExists = fileIdOf(b, second);
    if (firstExists && secondExists) return first == second;
    if (firstExists != secondExists) return false;
    std::error_code error;
    const std::filesystem::path x = std::filesystem::weakly_canonical(std::filesystem::absolute(a, error), error);
    if (error) return false;
    const std::filesystem::path y = std::filesystem::weakly_canonical(std::filesystem::absolute(b, error), error);
    return !error && x == y;
}

NameKind nameKind(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? NameKind::Missing : NameKind::Other;
    return S_ISREG(st.st_mode) ? NameKind::Regular : NameKind::Other;
}

NameStatus nameStatus(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    const auto links = static_cast<std::uint64_t>(st.st_nlink);
    const auto size = static_cast<std::int64_t>(st.st_size);
    if (S_ISREG(st.st_mode)) return {NameType::Regular, links, size};
    if (S_ISDIR(st.st_mode)) return {NameType::Directory, links, size};
    if (S_ISLNK(st.st_mode)) return {NameType::SymbolicLink, links, size};
    if (S_ISFIFO(st.st_mode)) return {NameType::Fifo, links, 0};
    if (S_ISSOCK(st.st_mode)) return {NameType::Socket, links, 0};
    return {NameType::Device, links, 0};
}

// ---------------------------------------------------------------- Replacement

Replacement::~Replacement() { abandon(); }

bool Replacement::prepare(const std::string& path, Module module, struct stat& old, bool& exists) {
    target_ = followLinks(path);
    exists = ::stat(target_.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    if (exists) {
        // The old file must be one this run could have written: a read-only master file is never
        // replaced behind the operator's back.
        const int probe = ::open(target_.c_str(), O_WRONLY | O_CLOEXEC);
        if (probe < 0) failFile(module, Op::Create, path, errno);
        ::close(probe);
    }
    temp_ = temporaryNameFor(target_);
    return true;
}

void Replacement::create(const std::string& path, Module module) {
    abandon();
    module_ = module;
    target_ = path;
    temp_.clear();
    if (path.empty()) {
        fd_ = 1;
        ownsFd_ = false;
        return;
    }
    struct stat st {};
    bool exists = false;
    if (!prepare(path, module, st, exists)) {
        // A device or a FIFO is written as it is; a directory is refused as a create refuses it.
        if (S_ISDIR(st.st_mode)) failFile(module, Op::Create, path, EISDIR);
        for (;;) {
            fd_ = ::open(target_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
            if (fd_ >= 0) break;
            if (errno != EINTR) failFile(module, Op::Create, path, errno);
        }
        ownsFd_ = true;
        return;
    }
    openTemporary(module);
    replacing_ = true;
    ownsFd_ = true;
    if (exists) {
        // The owner first: changing it may clear the set-id bits that the mode then restores.
        // Only the super-user may give a file away; anyone else keeps the file as theirs.
        if (::fchown(fd_, st.st_uid, st.st_gid) != 0) {
            // not the super-user: the new file belongs to the user of the run
        }
        ::fchmod(fd_, st.st_mode & 07777);
    }
}

bool Replacement::createLink(const std::string& path, const std::string& source, Module module) {
    abandon();
    module_ = module;
    target_ = path;
    temp_.clear();
    struct stat st {};
    bool exists = false;
    struct stat src {};
    if (path.empty() || source.empty() || ::stat(source.c_str(), &src) != 0 || !S_ISREG(src.st_mode)) return false;
    if (!prepare(path, module, st, exists) || !linkTemporary(source)) return false;
    replacing_ = true;
    linked_ = true;
    ownsFd_ = true;
    return true;
}

void Replacement::clearTemporaryName(Module module) {
    // A file at the temporary name is either being written by another run (its lock is then
    // held: wait for that run to rename or remove it) or was left by a run that was killed (its
    // lock is free): it is removed.  Whoever holds the lock checks that the name still leads to
    // the file it locked, since the previous holder may have renamed or removed it meanwhile.
    const int fd = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == EINTR) return;
        // A symbolic link at the temporary name is removed, never followed.
        if (errno == ELOOP && ::unlink(temp_.c_str()) == 0) return;
        failFile(module, Op::Create, temp_, errno);
    }
    lockExclusive(fd);
    if (namesDescriptor(fd, temp_)) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
            ::close(fd);
            failFile(module, Op::Create, temp_, EISDIR);
        }
        const bool removed = ::unlink(temp_.c_str()) == 0;
        const int err = errno;
        if (!removed) {
            ::close(fd);
            failFile(module, Op::Create, temp_, err);
        }
    }
    ::close(fd);
}

void Replacement::openTemporary(Module module) {
    // Creates the temporary file exclusively and locks it; a file already at its name is cleared
    // away first.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int fd = ::open(temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EINTR) continue;
            // (named by the target: the temporary file shares its directory and its fate)
            if (errno != EEXIST) failFile(module, Op::Create, target_, errno);
            clearTemporaryName(module);
            continue;
        }
        lockExclusive(fd);
        if (!namesDescriptor(fd, temp_)) {
            ::close(fd);
            continue;
        }
        fd_ = fd;
        return;
    }
    failFile(module, Op::Create, temp_, EAGAIN);
}

bool Replacement::linkTemporary(const std::string& source) {
    // As openTemporary, with a new link to the source in place of a new file: the link, like an
    // exclusive create, fails while anything is at the name.  The link is taken as this run's only
    // when, once it is locked, the name still leads to the source's file.
    FileId wanted;
    if (!fileIdOf(source, wanted)) return false;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, temp_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            if (errno == EINTR) continue;
            if (errno != EEXIST) return false;
            clearTemporaryName(module_);
            continue;
        }
        const int fd = ::open(temp_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == ELOOP || errno == EINTR) continue;
            failFile(module_, Op::Create, temp_, errno);
        }
        lockExclusive(fd);
        struct stat st {};
        if (namesDescriptor(fd, temp_) && ::fstat(fd, &st) == 0 && FileId{st.st_dev, st.st_ino} == wanted) {
            fd_ = fd;
            return true;
        }
        // Another run took the link for a leftover meanwhile (and its own file may be at the
        // name now): the link is tried again.
        ::close(fd);
    }
    failFile(module_, Op::Create, temp_, EAGAIN);
}

void Replacement::commit(bool waitForDisk) {
    if (fd_ < 0) return;
    const int fd = fd_;
    fd_ = -1;
    if (!replacing_) {
        if (ownsFd_ && ::close(fd) != 0 && errno != EINTR) failFile(module_, Op::Close, target_, errno);
        return;
    }
    replacing_ = false;
    const bool linked = linked_;
    linked_ = false;
    // A linked file's data may still be in memory only (a master file copied in by the operator
    // and never synced): it is flushed as a new file is.  Its changed link count alone needs no
    // flush of its own, the directory's sync makes the new name durable.
    const bool flushed = !waitForDisk || (linked ? ::fdatasync(fd) : ::fsync(fd)) == 0;
    if (!flushed || ::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp_.c_str());
        ::close(fd);
        failFile(module_, Op::Close, target_, err);
    }
    // A rename between two names of one file does nothing: when the target already was a link to
    // the same file, the temporary name is still there.
    if (linked && namesDescriptor(fd, temp_)) ::unlink(temp_.c_str());
    // The lock on the renamed file is released only now: a run waiting for the temporary name
    // then finds it gone and creates its own.
    const int closed = ::close(fd);
    const int err = errno;
    if (waitForDisk) syncDirectory(directoryOf(target_), module_);
    if (closed != 0 && err != EINTR) failFile(module_, Op::Close, target_, err);
}

void Replacement::abandon() {
    if (fd_ < 0) return;
    if (replacing_) ::unlink(temp_.c_str());
    if (ownsFd_) ::close(fd_);
    fd_ = -1;
    replacing_ = false;
    linked_ = false;
}

// ---------------------------------------------------------------- PendingReplacement

// Any name counts, a symbolic link (dangling or not) included: it is removed, never followed.
bool PendingReplacement::leftOver() const { return nameKind(pending_) != NameKind::Missing; }

std::optional<Fingerprint> PendingReplacement::prepare(bool keepPermissions) {
    if (keepPermissions) copyPermissions(target_, pending_);
    syncFile(pending_);
    // The pending file's name too must outlast a power cut once the caller records it.
    syncDirectory(directoryOf(pending_));
    std::optional<Fingerprint> print = fingerprintOf(pending_);
    if (print) state_ = State::Prepared;
    return print;
}

void PendingReplacement::commit() {
    renameSynced(pending_, target_);
    state_ = State::Committed;
}

bool PendingReplacement::rollBack() {
    if (!removeName(pending_)) return false;
    syncDirectory(directoryOf(pending_));
    state_ = State::Open;
    return true;
}

// ---------------------------------------------------------------- ReplacedTextFile

void ReplacedTextFile::create(const std::string& path) {
    replacement_.create(path, Module::TextFile);
    writer_.attach(replacement_.fd(), path);
}

void ReplacedTextFile::commit() {
    writer_.close();
    replacement_.commit();
}

}  // namespace korva
