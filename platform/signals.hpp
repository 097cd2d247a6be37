// The signals of an interactive run: SIGINT (Ctrl-C), SIGTERM and SIGHUP end it, SIGWINCH
// redraws it.  The handlers only note the signal; the run turns the note into a BreakRequest at
// its next console operation, or at once while it waits for input from the terminal.
#pragma once

#include <signal.h>

namespace korva {

// Catches the four signals (no SA_RESTART, so a blocked wait returns at once) until restored.
class CaughtSignals {
public:
    CaughtSignals() = default;
    ~CaughtSignals() { restore(); }
    CaughtSignals(const CaughtSignals&) = delete;
    CaughtSignals& operator=(const CaughtSignals&) = delete;

    // Clears the notes and installs the handlers.
    void install();
    // Puts the previous handlers back; the notes are cleared.
    void restore();
    bool installed() const { return installed_; }

private:
    bool installed_ = false;
    struct sigaction old_[4]{};
};

// Blocks every signal in the calling thread for as long as it lives: a thread started meanwhile
// inherits the mask, so that the run's signals keep coming to the thread that handles them.
class SignalsBlocked {
public:
    SignalsBlocked();
    ~SignalsBlocked();
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// The break signal noted since the last call (and clears it), or 0.
int takeBreakSignal();
// Whether a resize was noted since the last call (and clears it).
bool takeResize();

enum class Wait { Ready, Timeout, Interrupted };

// Waits until fd has input, at most timeoutMs (-1: without a limit).  A break signal noted
// before or during the wait ends the run with BreakRequest (128 + the signal); the check and the
// wait are one step, so a signal that comes just before the wait is not missed.  Interrupted: some
// other signal (a resize) came, for the caller to handle before it waits again.
Wait waitForInput(int fd, int timeoutMs);

}  // namespace korva
