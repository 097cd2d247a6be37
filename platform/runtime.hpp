// How a program run ends: normally, with the run-time error report, or by a break.
#pragma once

#include <functional>

#include "platform/console.hpp"
#include "platform/error.hpp"

namespace korva {

// Runs one program on the console and returns its exit code: 0 when `body` returns, the error
// code after the run-time error report ("Runtime error NNN at SSSS:OOOO." on a line of its own),
// the break's exit code, or an ExitRequest's.  The console is finished in every case.  With a
// `program` name, a run that ended with an error whose detail is known, or with an ExitRequest,
// then leaves one last line on standard error, "PROG: what failed": after the final screen of a
// headless run, after the restored terminal of an interactive one.
int runProgram(Console& console, const std::function<void()>& body, const char* program = nullptr);

// Writes the run-time error report on the console.
void showRunError(Console& console, const RunError& error);

}  // namespace korva
