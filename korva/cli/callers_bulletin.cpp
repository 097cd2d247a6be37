// nightly's --callers-bulletin PATH: the top uploaders and downloaders of the last 30 days as an
// ANSI bulletin for the BBS, written after each night from the history.
#include <memory>

#include "common/callers_bulletin.hpp"
#include "korva/cli/statistics.hpp"
#include "korva/night/durable.hpp"
#include "korva/store/names.hpp"
#include "korva/store/queries.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

constexpr int kDays = 30;

// The BBS shows code page 437: a name the logs gave in UTF-8 is converted, a character code page
// 437 lacks becomes "?".
std::string forBulletin(const std::string& stored) {
    const std::string text = displayText(stored);
    if (const auto cp437 = storedName(text)) return *cp437;
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t n = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
        const auto one = storedName(text.substr(i, n));
        out += one ? *one : std::string("?");
        i += n;
    }
    return out;
}

std::vector<BulletinCaller> top(const std::vector<RankedCaller>& ranked, bool uploads) {
    std::vector<BulletinCaller> out;
    for (const RankedCaller& c : ranked) {
        const std::int64_t files = uploads ? c.totals.uploads : c.totals.downloads;
        if (files == 0 || out.size() == static_cast<std::size_t>(kCallersBulletinRows)) break;
        out.push_back({.name = forBulletin(c.totals.caller),
                       .files = files,
                       .bytes = uploads ? c.totals.bytesUp : c.totals.bytesDown});
    }
    return out;
}

void writeCallersBulletin(const Board& board, const std::string& databasePath, const std::string& path,
                          const Clock& clock) {
    HistoryReader history(databasePath);
    const Day today = dayOf(clock.today());
    const auto callers = history.callerTotals(today - std::chrono::days(kDays - 1), today);
    const auto uploaders = rankCallers(callers, CallerSort::Uploads, callers.size());
    const auto downloaders = rankCallers(callers, CallerSort::Downloads, callers.size());
    // Not synced: it is written again after every night.
    replaceFile(
        path,
        callersBulletinText(board.config.bbsTitle, top(uploaders, true), top(downloaders, false), kDays, clock.today()),
        Durability::Unsynced);
}

}  // namespace

void addNightlyCallersBulletinOption(CLI::App& app, Context& context) {
    CLI::App* nightly = app.get_subcommand("nightly");
    nightly->add_option("--callers-bulletin", "Write the top callers of the last 30 days as an ANSI bulletin")
        ->type_name("PATH")
        ->each([&context](const std::string& path) {
            // As the web page: a bulletin that cannot be written is reported, and the night stays
            // counted and finished.
            context.afterNight.push_back([path, &context](const Board& board, history::Database& db) {
                try {
                    writeCallersBulletin(board, db.path(), path, context.clock);
                    context.messages.step("wrote the callers bulletin " + path);
                } catch (const Failure& f) {
                    context.messages.error("the callers bulletin was not written: " + f.message);
                } catch (const store::StoreError& e) {
                    context.messages.error("the callers bulletin was not written: " + e.message);
                } catch (const RunError& e) {
                    context.messages.error("the callers bulletin was not written: " + e.reportText());
                }
            });
        });
}

}  // namespace korva::cli
