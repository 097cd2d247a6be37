#include "platform/signals.hpp"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <pthread.h>

#include "platform/error.hpp"

namespace korva {

namespace {

// What the signal handlers saw.  This is the one piece of process-wide mutable state of the
// suite: a signal handler can do nothing else safely.
volatile std::sig_atomic_t gBreakSignal = 0;
volatile std::sig_atomic_t gResized = 0;

extern "C" void onBreakSignal(int sig) { gBreakSignal = sig; }
extern "C" void onResize(int) { gResized = 1; }

constexpr int kCaught[4] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};

}  // namespace

void CaughtSignals::install() {
    if (installed_) return;
    gBreakSignal = 0;
    gResized = 0;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a blocked wait returns at once
    for (int i = 0; i < 4; ++i) {
        sa.sa_handler = kCaught[i] == SIGWINCH ? onResize : onBreakSignal;
        ::sigaction(kCaught[i], &sa, &old_[i]);
    }
    installed_ = true;
}

void CaughtSignals::restore() {
    if (!installed_) return;
    for (int i = 0; i < 4; ++i) ::sigaction(kCaught[i], &old_[i], nullptr);
    installed_ = false;
    gResized = 0;
}

SignalsBlocked::SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &old_);
}

SignalsBlocked::~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }

int takeBreakSignal() {
    const int sig = gBreakSignal;
    gBreakSignal = 0;
    return sig;
}

bool takeResize() {
    const bool resized = gResized != 0;
    gResized = 0;
    return resized;
}

Wait waitForInput(int fd, int timeoutMs) {
    // The signals are blocked while the notes are looked at and let in only inside ppoll.
    sigset_t blocked, previous;
    sigemptyset(&blocked);
    for (int sig : kCaught) sigaddset(&blocked, sig);
    ::pthread_sigmask(SIG_BLOCK, &blocked, &previous);
    Wait result = Wait::Interrupted;
    if (gBreakSignal == 0) {
        pollfd p{fd, POLLIN, 0};
        timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
        const int n = ::ppoll(&p, 1, timeoutMs < 0 ? nullptr : &limit, &previous);
        if (n == 0) result = Wait::Timeout;
        else if (n > 0 || errno != EINTR) result = Wait::Ready;  // a failing fd shows at the read
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (const int sig = takeBreakSignal(); sig != 0) throw BreakRequest{128 + sig};
    return result;
}

}  // namespace korva
