// Rewrites a 6-character counter 100,000 times through the interactive console into a pipe, as a
// program does after every line of a big file, and prints the bytes the terminal received and the
// time taken.  Refreshes are throttled, so both stay small.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "common/text.hpp"
#include "platform/terminal.hpp"

int main() {
    constexpr int kRewrites = 100000;
    int fds[2];
    if (::pipe(fds) != 0) return 1;
    // The terminal side: reads and counts everything sent.
    std::uint64_t received = 0;
    std::thread reader([&] {
        char buf[65536];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) received += static_cast<std::uint64_t>(n);
    });
    auto start = std::chrono::steady_clock::now();
    {
        korva::TerminalConsole console(-1, fds[1], false);
        console.textColor(10);
        console.write("Reading download list ");
        for (int i = 1; i <= kRewrites; ++i) {
            console.gotoXY(23, 1);
            console.textColor(15);
            console.write(korva::rightAlign(std::to_string(i), 6));
        }
        console.finish();
    }
    auto elapsed = std::chrono::steady_clock::now() - start;
    ::close(fds[1]);
    reader.join();
    ::close(fds[0]);
    double ms = std::chrono::duration<double, std::milli>(elapsed).count();
    std::printf("console counter: %d rewrites, %llu bytes, %.1f ms\n", kRewrites,
                static_cast<unsigned long long>(received), ms);
    // Well under a megabyte, or the refresh throttle is broken.
    return received < 1000000 ? 0 : 1;
}
