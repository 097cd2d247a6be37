// Run-time errors and breaks: how a failing file or console operation ends a program.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace korva {

// Error codes a run can end with (the number is also the process exit code).
enum ErrorCode : int {
    kFileNotFound = 2,
    kPathNotFound = 3,
    kTooManyOpenFiles = 4,
    kAccessDenied = 5,
    kReadPastEnd = 100,
    kShortWrite = 101,
    kBadNumber = 106,
    kTableFull = 201,
};

// Where a failure happened, shown as SSSS:OOOO in the error report.  The first group names the
// module, the second the operation; the values are listed in docs/decisions/platform.md.
enum class Module : std::uint16_t {
    TextFile = 0x0001,
    RecordFile = 0x0002,
    Printer = 0x0003,
    Console = 0x0004,
    Number = 0x0005,
    Program = 0x0006,
    LockFile = 0x0007,
};

enum class Op : std::uint16_t {
    OpenRead = 0x0010,
    Create = 0x0020,
    OpenAppend = 0x0030,
    Read = 0x0040,
    Write = 0x0050,
    Close = 0x0060,
    Parse = 0x0070,
    Capacity = 0x0080,
    Rename = 0x0090,  // a whole file renamed into place (platform/durable.hpp)
};

// The one error of the layers below the programs: thrown by platform/ and common/ (and by
// program steps) for a failed operation on a file, naming the file, the operation and the
// system's errno (0 when the failure is the file's content or a limit, not a system call).  Each
// program translates it in one place: the classic programs into the run-time error report
// (runProgram), korva into its exit statuses.
class RunError : public std::runtime_error {
public:
    RunError(int code, Module module, Op op, std::string detail = {});
    // A failed system call on `path`: `detail` is "<path>: <the system's message>".
    RunError(int code, Module module, Op op, std::string detail, std::string path, int err);
    int code() const { return code_; }
    Module module() const { return static_cast<Module>(segment_); }
    Op op() const { return static_cast<Op>(offset_); }
    // The file the operation was on ("" when none is named) and the system's errno (0: none).
    const std::string& path() const { return path_; }
    int systemError() const { return err_; }
    // What failed, for the diagnostic line that follows the report on standard error (for
    // example "download.txt: No such file or directory"); empty when there is nothing to add.
    const std::string& detail() const { return detail_; }
    std::uint16_t segment() const { return segment_; }
    std::uint16_t offset() const { return offset_; }
    // "Runtime error NNN at SSSS:OOOO."
    std::string reportText() const;

private:
    int code_;
    std::uint16_t segment_;
    std::uint16_t offset_;
    std::string detail_;
    std::string path_;
    int err_ = 0;
};

// Thrown to end a run early with an exit status and a last line on standard error, without the
// run-time error report: the run did not start its work (the master file was in use, say) and
// changed nothing.
struct ExitRequest {
    int exitCode = 1;
    std::string message;  // the line after "PROG: "
};

// Thrown when the operator breaks off the program (Ctrl-C, a signal, or the end of scripted or
// piped keyboard input).  The run ends without an error report, with the given exit code.
struct BreakRequest {
    int exitCode = 130;
};

// Maps an errno value of a failed operation to one of the error codes above.  For a missing file
// the path decides between 2 (the directory exists) and 3 (a directory on the way is missing).
int codeFromErrno(int err, Op op, const std::string& path);

// A path as error reports name it: an empty one is standard input (for a read) or standard output.
std::string shownPath(const std::string& path, Op op);

// The error of a file operation that failed with `err`: its code by codeFromErrno, and the path
// with the system's message.
RunError fileError(Module module, Op op, const std::string& path, int err);

// Ends the run with fileError(module, op, path, err).
[[noreturn]] void failFile(Module module, Op op, const std::string& path, int err);

}  // namespace korva
