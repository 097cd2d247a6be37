// How a korva run ends: its exit status (from sysexits) and the one-line message that goes with a
// failure.
#pragma once

#include <string>

namespace korva::cli {

enum Status : int {
    kDone = 0,
    kUsage = 64,         // EX_USAGE: a wrong command line
    kDataError = 65,     // EX_DATAERR: an input file's contents cannot be used
    kNoInput = 66,       // EX_NOINPUT: an input file is missing or cannot be read
    kCannotCreate = 73,  // EX_CANTCREAT: an output file cannot be created
    kIoError = 74,       // EX_IOERR: reading or writing failed part way
    kLockBusy = 75,      // EX_TEMPFAIL: the master file's lock was held past the wait (or a run began while
                         // a dry run read the history): run again later
};

// Thrown by a command to end the run: main writes "korva: <message>" on standard error and exits
// with the status.  Whatever the command had not yet committed stays as it was.
struct Failure {
    int status = kIoError;
    std::string message;
};

}  // namespace korva::cli
