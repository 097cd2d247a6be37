// The korva command: its subcommands, their options and how a run ends.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <memory>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

#include "korva/night/messages.hpp"
#include "korva/night/run_log.hpp"
#include "korva/night/status.hpp"
#include "korva/store/error.hpp"
#include "platform/clock.hpp"

namespace korva::history {
class Database;
}

namespace korva::cli {

struct Board;

// Where a run writes: data on `out`, messages and the log on `err`.
struct Io {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;  // a progress bar is drawn only on a terminal
    std::istream* in = nullptr;  // answers to questions (none: nothing can be asked)
    bool inIsTerminal = false;   // questions are asked only on a terminal
    int outColumns = 0;          // the width of the terminal on `out`; 0 when it is none
    bool utf8 = false;           // the locale's characters are UTF-8
};

// Fills in what the process's standard streams are: a terminal, its width, the locale.
void describeTerminal(Io& io);

// What the subcommands share.  The chosen subcommand's parse callback sets `action`; it runs
// after the whole command line has been parsed.
struct Context {
    Io io;
    // Today and the time stamps of a run: the system's, or one fixed by a test.
    const Clock& clock;
    Messages messages{io.err, io.errIsTerminal, clock};
    std::function<void()> action;
    // Steps run after each night that changed the master file (not after a dry run), in the
    // order added: other subcommands add theirs (a web page, say) with an option of nightly's.
    std::vector<std::function<void(const Board&, history::Database&)>> afterNight;
    // The run's step log once the command has opened it: it stays open until the run has
    // ended, so that the error that ends a run is logged too.
    std::unique_ptr<RunLog> runLog;
};

// Each subcommand adds itself to the app; addCommands adds them all from the one table of them
// (commands.cpp).
void addCommands(CLI::App& app, Context& context);
void addNightlyCommand(CLI::App& app, Context& context);
void addBackfillCommand(CLI::App& app, Context& context);

// The exit status and message of a failure of the history: the one place where the store's
// errors become the command's.
Failure failureFor(const store::StoreError& e);

// Runs korva with the command line (argv[0] is the program's name) and the clock; returns the
// exit status.
int run(int argc, const char* const* argv, Io io, const Clock& clock);

}  // namespace korva::cli
