/*
 * Checks how korva talks to whoever started it: which stream and exit status help, version and
 * usage errors use, how a failed file operation becomes a status and a message, and when a
 * progress bar is drawn. The command line tests run korva through runKorva in a temporary
 * directory. The other two call the cli layer directly, so they can choose the errno value and
 * whether the output is a terminal.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "korva/night/durable.hpp"
#include "korva/night/messages.hpp"
#include "korva/night/status.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

using KorvaCliTest = TempDirTest;

TEST_F(KorvaCliTest, HelpAndVersionGoToStdoutWithStatusZero) {
    const KorvaRun help = runKorva({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("nightly"), std::string::npos);
    EXPECT_NE(help.out.find("Example"), std::string::npos);
    const KorvaRun sub = runKorva({"nightly", "-h"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_NE(sub.out.find("--callers-log"), std::string::npos);
    const KorvaRun version = runKorva({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("korva"), std::string::npos);
}

// The cases cover no command, an unknown one, an unknown option, a value that is no number, a
// command without what it needs, and an option without its partner. Standard output stays empty,
// so a script that reads it never takes a usage text for data.
TEST_F(KorvaCliTest, UsageErrorsAreStatus64WithAPrefixedMessage) {
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"nightly", "--no-such-option"},
                                               {"nightly", "--keep-backups", "x"},
                                               {"backfill"},
                                               {"nightly", "--callers-log", "callers.log", "--with-callers"}}) {
        const KorvaRun r = runKorva(args);
        EXPECT_EQ(r.status, cli::kUsage) << r.err;
        // rfind from position 0 matches only at the start, so the usage line must come first and
        // the korva: message on a later line.
        EXPECT_EQ(r.err.rfind("usage: korva ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("\nkorva: "), std::string::npos) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_NE(runKorva({"frobnicate"}).all().find("korva: unknown command 'frobnicate'\n"), std::string::npos);
    // A flag that only shapes the page is refused without the page, not ignored.
    EXPECT_NE(runKorva({"nightly", "--callers-log", "callers.log", "--with-callers"})
                  .all()
                  .find("korva: --with-callers: needs --web\n"),
              std::string::npos);
}

}  // namespace
}  // namespace korva::test

namespace korva::test {
namespace {

// The one translation of a file layer's failure into an exit status, by what the file was to
// the run.
TEST(KorvaFailureTest, AFileLayerFailureBecomesTheStatusOfWhatTheFileWasToTheRun) {
    using cli::FileRole;
    struct Case {
        Op op;
        int err;
        FileRole role;
        int status;
    };
    // The same failure can give different statuses: Read with EIO is kDataError for a Program file
    // but kIoError for an Input or a Log. For an Output, a failed Rename counts like a failed
    // Create, since either way the file did not come to be.
    const Case cases[] = {
        {Op::OpenRead, ENOENT, FileRole::Program, cli::kNoInput},
        {Op::Create, EACCES, FileRole::Program, cli::kCannotCreate},
        {Op::Read, EIO, FileRole::Program, cli::kDataError},
        {Op::Write, ENOSPC, FileRole::Program, cli::kIoError},
        {Op::Create, ENOENT, FileRole::Output, cli::kCannotCreate},
        {Op::Rename, EXDEV, FileRole::Output, cli::kCannotCreate},
        {Op::Close, EIO, FileRole::Output, cli::kIoError},
        {Op::OpenRead, EMFILE, FileRole::Input, cli::kNoInput},
        {Op::Read, EIO, FileRole::Input, cli::kIoError},
        {Op::OpenRead, EACCES, FileRole::Log, cli::kNoInput},
        {Op::Read, EIO, FileRole::Log, cli::kIoError},
    };
    for (const Case& c : cases) {
        const cli::Failure f = cli::failureFor(fileError(Module::TextFile, c.op, "f", c.err), c.role);
        EXPECT_EQ(f.status, c.status) << static_cast<int>(c.op) << " " << c.err;
        EXPECT_EQ(f.message, std::string("f: ") + std::strerror(c.err));
    }
}

// Uses the real clock, so the sleep has to stay longer than the second the bar waits.
TEST(KorvaProgressTest, DrawnOnlyOnATerminalAfterASecondAndRemovedAtTheEnd) {
    for (const bool terminal : {false, true}) {
        std::ostringstream err;
        const SystemClock clock;
        cli::Messages messages(err, terminal, clock);
        {
            cli::Progress bar(messages, "reading callers.log", 1000);
            bar.update(100);
            EXPECT_TRUE(err.str().empty());
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            bar.update(500);
        }
        // Read after the inner block, because the bar's destructor does the removing: a carriage
        // return and the erase-line sequence. 500 of 1000 fills 15 of the 30 places. Without a
        // terminal nothing is written, which keeps control characters out of a redirected log.
        EXPECT_EQ(err.str(),
                  terminal ? "\rkorva: reading callers.log [###############               ] 50%\r\x1b[K" : "");
    }
}

}  // namespace
}  // namespace korva::test
