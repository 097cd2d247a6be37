/*
 * Runs the command line in two stages and turns each outcome it handles into an exit status.
 * Parsing comes first and leaves a chosen action in the context; the action runs only after
 * parsing has succeeded. Errors from the first stage are answered with usage help, those from the
 * second with a message and a status that tells their kind.
 */
#include "korva/cli/app.hpp"

#include "korva/cli/options.hpp"

#include "common/version.hpp"
#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

constexpr const char* kDescription = "The BBS download statistics' nightly cycle, with a history.";

constexpr const char* kFooter =
    "\nExample (the whole nightly cycle, from cron, in the board's directory):\n"
    "  cd /srv/bbs && korva nightly --callers-log CALLERS.LOG\n"
    "\nRun 'korva SUBCOMMAND --help' for a subcommand's options.";

}  // namespace

// Io shares the return behind the switch, so a kind that matches no case also ends as kIoError.
Failure failureFor(const store::StoreError& e) {
    switch (e.kind) {
        case store::StoreError::Kind::Missing:
            return {kNoInput, e.message};
        case store::StoreError::Kind::Damaged:
            return {kDataError, e.message};
        case store::StoreError::Kind::CannotWrite:
            return {kCannotCreate, e.message};
        case store::StoreError::Kind::Busy:
            return {kLockBusy, e.message};
        case store::StoreError::Kind::Io:
            break;
    }
    return {kIoError, e.message};
}

int run(int argc, const char* const* argv, Io io, const Clock& clock) {
    // Commands may keep references to this object in their callbacks, so it has to outlive both
    // the parse and the action.
    Context context{.io = io,
                    .clock = clock,
                    .messages = Messages(io.err, io.errIsTerminal, clock),
                    .action = {},
                    .afterNight = {},
                    .runLog = {}};
    CLI::App app(kDescription, "korva");
    app.set_version_flag("--version", std::string("korva ") + kSuiteVersion);
    app.footer(kFooter);
    app.get_formatter()->column_width(24);
    app.require_subcommand(1);
    addCommands(app, context);
    try {
        // The help and version requests are themselves ParseErrors in CLI11, so their handlers
        // must stand before the general one or they would be reported as mistakes.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e, io.out, io.err);
    } catch (const CLI::ParseError& e) {
        // The usage line of the subcommand that was named (or of korva), then what was wrong.
        std::string usage = "usage: korva SUBCOMMAND [OPTIONS]";
        // With a subcommand named backfill already recognised, the line becomes "usage: korva
        // backfill [OPTIONS]"; with none, the general text stays.
        for (const CLI::App* sub : app.get_subcommands()) usage = "usage: korva " + sub->get_name() + " [OPTIONS]";
        io.err << usage << '\n';
        // A first word that names no subcommand is said as such (the parser only finds that none
        // was given).
        if (app.get_subcommands().empty() && argc > 1 && argv[1][0] != '-')
            context.messages.error(std::string("unknown command '") + argv[1] + "'");
        else context.messages.error(describeParseError(e));
        io.err << "Try 'korva --help' for more information.\n";
        return kUsage;
    }
    // Kept apart from the parse so that a failing action prints no usage lines. Exceptions of
    // types not caught here pass on to the caller.
    try {
        if (context.action) context.action();
        return kDone;
    } catch (const Failure& f) {
        context.messages.error(f.message);
        return f.status;
    } catch (const store::StoreError& e) {
        const Failure f = failureFor(e);
        context.messages.error(f.message);
        return f.status;
    } catch (const RunError& e) {
        const Failure f = failureFor(e);
        context.messages.error(f.message);
        return f.status;
    } catch (const std::bad_alloc&) {
        context.messages.error("out of memory");
        return kIoError;
    }
}

}  // namespace korva::cli
