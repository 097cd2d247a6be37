/*
 * Turns a failed system call into the RunError that a program reports. failFile throws what
 * fileError builds; fileError gets the code from codeFromErrno and the name to show from
 * shownPath. The report line is formatted once, in the constructor, and kept as the exception's
 * message, so what() and reportText() give the same text.
 */
#include "platform/error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <utility>

namespace korva {

namespace {
std::string makeReport(int code, std::uint16_t seg, std::uint16_t ofs) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "Runtime error %03d at %04X:%04X.", code, seg, ofs);
    return buf;
}
}  // namespace

// Code 2 with Module::TextFile and Op::OpenRead reads "Runtime error 002 at 0001:0010."
RunError::RunError(int code, Module module, Op op, std::string detail)
    : std::runtime_error(makeReport(code, static_cast<std::uint16_t>(module), static_cast<std::uint16_t>(op))),
      code_(code),
      segment_(static_cast<std::uint16_t>(module)),
      offset_(static_cast<std::uint16_t>(op)),
      detail_(std::move(detail)) {}

RunError::RunError(int code, Module module, Op op, std::string detail, std::string path, int err)
    : RunError(code, module, op, std::move(detail)) {
    // Assigned in the body because a constructor that delegates to another cannot initialise
    // members in its list.
    path_ = std::move(path);
    err_ = err;
}

std::string RunError::reportText() const { return what(); }

std::string shownPath(const std::string& path, Op op) {
    if (!path.empty()) return path;
    return op == Op::OpenRead || op == Op::Read ? "standard input" : "standard output";
}

RunError fileError(Module module, Op op, const std::string& path, int err) {
    // The path is stored as given beside its shown form: an empty one stays "" in path() while the
    // detail says "standard input" or "standard output".
    return RunError(codeFromErrno(err, op, path), module, op, shownPath(path, op) + ": " + std::strerror(err), path,
                    err);
}

void failFile(Module module, Op op, const std::string& path, int err) { throw fileError(module, op, path, err); }

int codeFromErrno(int err, Op op, const std::string& path) {
    switch (err) {
        case ENOENT: {
            // Missing file or missing directory on the way: look at the directory part.
            auto slash = path.find_last_of('/');
            // Without a directory part, or directly under the root, there is no directory to look
            // for: "a.txt" and "/a.txt" give 2 at once. For "logs/a.txt" the answer is 2 when
            // "logs" is a directory, otherwise 3.
            if (slash == std::string::npos || slash == 0) return kFileNotFound;
            struct stat st {};
            std::string dir = path.substr(0, slash);
            if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kFileNotFound;
            return kPathNotFound;
        }
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyOpenFiles;
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
        case EFBIG:
            return kShortWrite;
        case EIO:
            return op == Op::Read ? kReadPastEnd : kShortWrite;
        default:
            // For an errno not listed above the operation decides: EACCES gives 5 on OpenRead, but
            // 100 on Read and 101 on Write or Close.
            if (op == Op::Write || op == Op::Close) return kShortWrite;
            if (op == Op::Read) return kReadPastEnd;
            return kAccessDenied;  // EACCES, EPERM, EROFS, EISDIR, ETXTBSY, ...
    }
}

}  // namespace korva
