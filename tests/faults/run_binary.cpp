/*
 * Runs a program as a child process with prepared input, arguments and environment, and collects
 * its standard output, its standard error and its exit status. startChild() forks and hands back
 * the pid and the read ends of two pipes; waitChild() drains them, sends a signal if one is asked
 * for, and reaps the child. Both need the same options, as the signal settings are read only while
 * waiting. runChild() does the two in order.
 */
#include "run_binary.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace korva::test {

namespace {
// write() may take only part of the data, so the loop continues from where it stopped and retries
// after an interrupting signal.
void writeAllTo(int fd, const std::string& s) {
    std::size_t done = 0;
    while (done < s.size()) {
        ssize_t n = ::write(fd, s.data() + done, s.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}
}  // namespace

RunningChild startChild(const std::string& program, const ChildOptions& options) {
    // The keys go through a file, so the child can read them at its own pace.
    char keysPath[] = "/tmp/korva-keys-XXXXXX";
    // The file is rewound because the child shares this descriptor's offset and would otherwise
    // start at the end. Its name is removed at once; the data lives on until the last descriptor
    // is closed.
    int keysFd = ::mkstemp(keysPath);
    writeAllTo(keysFd, options.input);
    ::lseek(keysFd, 0, SEEK_SET);
    ::unlink(keysPath);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
    RunningChild child;
    // Taken before the fork, so signalAfter also covers the child's start-up.
    child.started = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(keysFd, 0);
        if (!options.stdoutPath.empty()) {
            int fd = ::open(options.stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            ::dup2(fd, 1);
        } else {
            ::dup2(out[1], 1);
        }
        ::dup2(err[1], 2);
        ::close(out[0]);
        ::close(err[0]);
        for (const auto& [k, v] : options.env) ::setenv(k.c_str(), v.c_str(), 1);
        // Groups go first: once the user id has changed, the process may no longer change them.
        if (options.asUnprivileged && ::geteuid() == 0) {
            ::setgroups(0, nullptr);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(250);
        }
        // execv needs a null-terminated array. It returns only on failure, which shows as status
        // 251.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(251);
    }
    ::close(keysFd);
    ::close(out[1]);
    ::close(err[1]);
    // The parent has closed its write ends by now; had it kept them, its reads would never see end
    // of file.
    child.pid = pid;
    child.out = out[0];
    child.err = err[0];
    return child;
}

ChildResult waitChild(RunningChild& child, const ChildOptions& options) {
    const pid_t pid = child.pid;
    ChildResult result;
    if (pid < 0) return result;
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    int open = 2;
    char buf[4096];
    // Signal 0 means none is wanted, so it counts as already sent.
    bool signalled = options.signal == 0;
    while (open > 0) {
        // The limit applies to each wait, not to the whole run: output from the child starts it
        // anew.
        long long timeoutUs = 20'000'000;
        if (!signalled) {
            const auto due = child.started + options.signalAfter;
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(due -
                                                                                    std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                ::kill(pid, options.signal);
                signalled = true;
                continue;
            }
            timeoutUs = left.count();
        }
        // Splits microseconds into seconds and nanoseconds: 1,500 gives 0 s and 1,500,000 ns.
        const timespec timeout{static_cast<time_t>(timeoutUs / 1'000'000),
                               static_cast<long>(timeoutUs % 1'000'000) * 1000};
        const int ready = ::ppoll(fds, 2, &timeout, nullptr);
        // The wait ended because the signal is due; the next pass sends it.
        if (ready == 0 && !signalled) continue;
        if (ready <= 0) {  // a child that hangs is stopped and fails the test
            ::kill(pid, SIGKILL);
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A closed write end may report POLLHUP without POLLIN; the read then returns 0 and
            // the pipe is closed.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                ::close(fds[i].fd);
                // ppoll skips entries with a negative descriptor.
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.output : result.screen).append(buf, static_cast<std::size_t>(n));
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0) ::close(p.fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child ended by a signal reports 128 plus its number, so SIGKILL gives 137.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    child.pid = -1;
    return result;
}

ChildResult runChild(const std::string& program, const ChildOptions& options) {
    RunningChild child = startChild(program, options);
    return waitChild(child, options);
}

}  // namespace korva::test
