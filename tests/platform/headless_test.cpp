/*
 * Runs the console without a live display between two pipes, one for its key bytes and one for its
 * screen output. The tests play the user by writing to the first pipe and read from the second
 * what was shown. Closing the key pipe's write end is the end of input, which readKey() reports as
 * a BreakRequest. Under runProgram the screen is kept in memory and comes out as text once, when
 * the program ends.
 */
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <string>

#include "platform/console.hpp"
#include "platform/error.hpp"
#include "platform/runtime.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

using test::drain;

// Owns both ends of the two pipes; -1 marks an end that is not open, and the destructor skips it.
struct Pipes {
    int keys[2] = {-1, -1};
    int screen[2] = {-1, -1};
    Pipes() {
        EXPECT_EQ(::pipe(keys), 0);
        EXPECT_EQ(::pipe(screen), 0);
    }
    ~Pipes() {
        for (int fd : {keys[0], keys[1], screen[0], screen[1]})
            if (fd >= 0) ::close(fd);
    }
    void type(const std::string& s) { ASSERT_EQ(::write(keys[1], s.data(), s.size()), static_cast<ssize_t>(s.size())); }
    void endInput() {
        ::close(keys[1]);
        // Keeps the destructor from closing the same number twice, which by then could belong to
        // another file.
        keys[1] = -1;
    }
};

TEST(HeadlessConsole, KeysAreInputBytesAndEnterIsCrOrLf) {
    Pipes p;
    HeadlessConsole con(p.keys[0], p.screen[1]);
    // Eleven bytes give ten keys: only CR LF is joined, while LF CR counts as two Enters.
    p.type(std::string("a\x7f\r\nb\n\rc\x1b[A", 11));
    p.endInput();
    std::string keys;
    try {
        for (;;) keys += static_cast<char>(con.readKey());
    } catch (const BreakRequest& b) {
        EXPECT_EQ(b.exitCode, 130);  // the end of the input is a break
    }
    // One byte a key: no escape decoding, no Backspace mapping; CR LF is one Enter.
    EXPECT_EQ(keys, std::string("a\x7f\rb\r\rc\x1b[A", 10));
}

TEST(HeadlessConsole, ReadsNoKeyAhead) {
    Pipes p;
    HeadlessConsole con(p.keys[0], p.screen[1]);
    p.type("x\rrest of the input");
    EXPECT_EQ(con.readKey(), 'x');
    EXPECT_EQ(con.readKey(), 13);
    char buf[64];
    // Reads the pipe behind the console's back: whatever the console had taken too early would be
    // missing here.
    ssize_t n = ::read(p.keys[0], buf, sizeof buf);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0)), "rest of the input");
}

TEST(HeadlessConsole, NothingLiveAndTheFinalScreenOnceAtTheEnd) {
    struct Case {
        const char* what;
        int ending;  // 0 normal, 1 run-time error, 2 end of input
        int code;
        std::string dump;
    };
    const Case cases[] = {
        {"normal end", 0, 0, "Counting   12\n\xE2\x95\x94\xE2\x95\x90 frame\n"},
        {"run-time error", 1, 2, "Counting   12\n\xE2\x95\x94\xE2\x95\x90 frame\nRuntime error 002 at 0001:0010.\n"},
        {"end of input", 2, 130, "Counting   12\n\xE2\x95\x94\xE2\x95\x90 frame\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Pipes p;
        // No keys will come, so the readKey() of the third case breaks at once instead of waiting.
        p.endInput();
        HeadlessConsole con(p.keys[0], p.screen[1]);
        int code = runProgram(con, [&] {
            con.textColor(10);
            con.write("Counting      ");
            for (int i = 0; i <= 12; ++i) {
                con.gotoXY(10, 1);
                // Right-aligned in four columns, 10 to 13, so 12 lands in columns 12 and 13 and
                // overwrites the shorter numbers before it.
                con.write(std::to_string(i).insert(0, 4 - std::to_string(i).size(), ' '));
            }
            con.pause(10000);  // no live display: no pause
            con.present();
            EXPECT_EQ(drain(p.screen[0]), "") << "drawn live";
            con.gotoXY(1, 2);
            con.writeLine("\xC9\xCD frame    ");
            con.gotoXY(1, 5);
            con.write("      ");
            // Puts the cursor below the frame, where the run-time error is written. The blanks on
            // row 5 must not add lines to the dump.
            con.gotoXY(1, 3);
            if (c.ending == 1) throw RunError(kFileNotFound, Module::TextFile, Op::OpenRead);
            if (c.ending == 2) con.readKey();
        });
        EXPECT_EQ(code, c.code);
        con.finish();  // a second finish writes nothing more
        EXPECT_EQ(drain(p.screen[0]), c.dump);
    }
}

}  // namespace
}  // namespace korva
