// The night's reading on several threads: the batch pipeline keeps every batch in order for every
// stage and stops on the first failure; a night read with any number of workers and day-tally
// parts leaves the same list, master counts, history rows, activity and file results as one
// read on a single worker.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "korva/night/batch_pipeline.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_steps.hpp"
#include "tests/korva/korva_fixture.hpp"

namespace korva::test {
namespace {

using cli::BatchPipeline;

struct Numbered {
    int number = -1;
    int prepared = -1;
};

TEST(BatchPipelineTest, EveryStageTakesEveryBatchInTheOrderGiven) {
    // Workers that take uneven times, more of them than the batches held: the stages still see
    // 0, 1, 2, ... each prepared.
    constexpr int kBatches = 400;
    std::vector<std::vector<int>> seen(3);
    std::atomic<int> unprepared{0};
    std::vector<BatchPipeline<Numbered>::Stage> stages;
    for (std::size_t k = 0; k < seen.size(); ++k) {
        stages.push_back([&seen, &unprepared, k](const Numbered& b) {
            if (b.prepared != b.number) ++unprepared;
            seen[k].push_back(b.number);
        });
    }
    BatchPipeline<Numbered> pipe(
        5,
        [](Numbered& b) {
            if (b.number % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
            b.prepared = b.number;
        },
        std::move(stages), 3);
    for (int i = 0; i < kBatches; ++i) {
        Numbered& b = pipe.filling();
        b = {.number = i};
        pipe.submit();
    }
    pipe.finish();
    EXPECT_EQ(unprepared, 0);
    std::vector<int> expected(kBatches);
    for (int i = 0; i < kBatches; ++i) expected[static_cast<std::size_t>(i)] = i;
    for (const std::vector<int>& s : seen) EXPECT_EQ(s, expected);
}

TEST(BatchPipelineTest, TheFirstFailureStopsEveryThreadAndReachesTheReader) {
    // A worker's failure or a stage's: the reader gets it when it next asks for a batch (or at
    // finish), and nothing after it is taken.
    for (const bool inStage : {false, true}) {
        std::atomic<int> staged{0};
        BatchPipeline<Numbered> pipe(
            3,
            [inStage](Numbered& b) {
                if (!inStage && b.number == 20) throw std::runtime_error("worker failed");
            },
            {[inStage, &staged](const Numbered& b) {
                if (inStage && b.number == 20) throw std::runtime_error("stage failed");
                ++staged;
            }},
            4);
        std::string caught;
        try {
            for (int i = 0; i < 100000; ++i) {
                pipe.filling().number = i;
                pipe.submit();
            }
            pipe.finish();
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
        EXPECT_EQ(caught, inStage ? "stage failed" : "worker failed");
        EXPECT_LE(staged, 20);
    }
}

TEST(BatchPipelineTest, ADroppedPipelineEndsItsThreads) {
    // A reader that fails itself leaves the pipeline without finish(): its threads end with it.
    std::atomic<int> staged{0};
    {
        BatchPipeline<Numbered> pipe(
            2, [](Numbered&) {}, {[&staged](const Numbered&) { ++staged; }}, 2);
        for (int i = 0; i < 10; ++i) {
            pipe.filling().number = i;
            pipe.submit();
        }
    }
    EXPECT_LE(staged, 10);
}

// Two nights of a board's callers log and xferlog, of many blocks each: calls whose transfers
// run across blocks, impossible dates, aborted transfers, lines of any length; FTP lines with long
// names (some cut alike), anonymous logins, users and names with bytes the list cannot carry,
// incomplete transfers, deletions, blank and unreadable lines.  Between the nights the callers log
// is rotated inside a call, whose transfers go on in the new file; the xferlog grows.
struct BoardLogs {
    std::string firstCalls, laterCalls, firstTransfers, laterTransfers;
    // The callers log's downloads and uploads per caller, as generated.
    std::map<std::string, std::pair<long, long>> expected;
};

BoardLogs makeBoardLogs() {
    BoardLogs logs;
    const char* callers[] = {"ELLEN MARSH", "NED LAND", "SAMUEL PEPYS", "ANNE BONNY"};
    std::uint32_t seed = 11;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int c = 0; c < 1800; ++c) {
        std::vector<Transfer> transfers;
        // A call of an impossible date is not counted: each is long, so that some run across
        // blocks, and so is the one the rotation falls in.
        const bool counted = c % 61 != 0 && c != 899;
        const int n = c % 97 == 0 || !counted ? 300 : static_cast<int>(next() % 6);
        for (int t = 0; t < n; ++t) {
            transfers.push_back({.kind = next() % 5 == 0 ? 'U' : 'D',
                                 .file = "F" + std::to_string(next() % 400) + ".ZIP",
                                 .aborted = next() % 9 == 0});
        }
        const unsigned month = 1 + next() % 12, day = 1 + next() % 28;
        char date[9];
        std::snprintf(date, sizeof date, "%02u-%02u-26", month, day);
        const std::string caller = callers[next() % 4];
        std::string call = callLog(counted ? date : "02-30-26", c % 5 == 0 ? "xx:10" : "21:05", caller, transfers);
        for (const Transfer& t : transfers) {
            if (counted && !t.aborted) ++(t.kind == 'U' ? logs.expected[caller].second : logs.expected[caller].first);
        }
        if (c % 13 == 0) call += std::string(300 + next() % 2000, 'x') + " bytes\r\n";
        if (c == 899) call.resize(call.find("      Logged off"));  // rotated inside this call
        (c < 900 ? logs.firstCalls : logs.laterCalls) += call;
    }
    // The later file begins inside the first one's last call: its transfers are that call's, and
    // skipped with it.
    logs.laterCalls = "      (D) CARRIED.ZIP  4096 bytes\r\n      Logged off normally\r\n" + logs.laterCalls;
    const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const char* users[] = {"ellen", "ned", "sam,uel", "an\x01ne"};
    for (int i = 0; i < 30000; ++i) {
        const unsigned month = next() % 12, day = 1 + next() % 28, hour = next() % 24, minute = next() % 60;
        char when[32];
        std::snprintf(when, sizeof when, "Mon %s %2u %02u:%02u:05 2026", months[month], day, hour, minute);
        const std::uint32_t r = next();
        std::string name = r % 11 == 0   ? "A_VERY_LONG_NAME_" + std::to_string(r % 5) + ".tar.gz"
                           : r % 17 == 0 ? "SAMEPREFIX12" + std::to_string(r % 3)
                           : r % 23 == 0 ? "BAD,NA\x02ME.ZIP"
                                         : "F" + std::to_string(r % 400) + ".ZIP";
        const char status = r % 19 == 0 ? 'i' : 'c';
        const char direction = r % 29 == 0 ? 'd' : r % 4 == 0 ? 'i' : 'o';
        std::string line = xferLine(when, "/pub/" + name, direction, status, users[r % 4]);
        if (r % 31 == 0) line.replace(line.find(" r "), 3, " a ");  // an anonymous login
        if (r % 43 == 0) line.replace(4, 6, "Feb 30");              // an impossible date
        if (r % 37 == 0) line = "\n";
        if (r % 41 == 0) line = "garbage that is no transfer\n";
        (i < 20000 ? logs.firstTransfers : logs.laterTransfers) += line;
    }
    return logs;
}

// Everything the two nights leave, as text: their files' results, totals, tables, lists and the
// history.
std::string nightsRead(const BoardLogs& logs, const cli::NightThreads& threads, const std::string& tag) {
    std::ostringstream out, ignored;
    const SystemClock clock;
    cli::Messages messages(ignored, false, clock);
    const std::string dbPath = "history-" + tag + ".db";
    history::Database db(dbPath, history::Database::Mode::CreateIfMissing);
    std::filesystem::remove("callers.log.1");
    writeFile("callers.log", logs.firstCalls);
    writeFile("xferlog", logs.firstTransfers);
    for (const int night : {1, 2}) {
        if (night == 2) {
            std::filesystem::rename("callers.log", "callers.log.1");
            writeFile("callers.log", logs.laterCalls);
            writeFile("xferlog", logs.firstTransfers + logs.laterTransfers);
        }
        cli::Night n("2026-12-31", threads);
        const std::string list = "list-" + tag + "-" + std::to_string(night) + ".txt";
        n.writeListTo(list);
        n.readLogs({{cli::kCallersLogKind, "callers.log"}, {cli::kXferlogKind, "xferlog"}}, db, messages);
        n.finishList();
        {
            history::Database::Transaction t(db);
            cli::saveSources(db, db.insertRun({.kind = "nightly", .state = history::RunState::Done}), n);
            cli::recordNight(db, n);
            t.commit();
        }
        for (const cli::SourceResult& s : n.sources()) {
            out << s.read.path << " lines " << s.read.lines << " transfers " << s.transfers << " aborted " << s.aborted
                << " incomplete " << s.incomplete << " deleted " << s.deleted << " unreadable " << s.unreadable
                << " bad dates " << s.badDates << "\n";
        }
        out << "downloads " << n.downloads() << " uploads " << n.uploads() << " replaced " << n.fieldsReplaced()
            << "\n";
        for (const auto& [cut, names] : n.collisions()) {
            out << "collision " << cut;
            for (const std::string& name : names) out << " " << name;
            out << "\n";
        }
        for (const FileTable& table : n.tables()) {
            out << "table\n";
            for (const MasterRecord& r : table.entries()) out << describe(r) << "\n";
        }
        out << "list " << readFile(list) << "\n";
    }
    sqlite3* raw = nullptr;
    EXPECT_EQ(sqlite3_open_v2(dbPath.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    for (const char* query :
         {"SELECT f.name, d.day, d.downloads, d.uploads FROM daily d JOIN files f ON f.id = d.file_id ORDER BY 1, 2",
          "SELECT f.name, b.day, b.bytes FROM file_bytes b JOIN files f ON f.id = b.file_id ORDER BY 1, 2",
          "SELECT * FROM caller_daily ORDER BY 1, 2, 3", "SELECT * FROM source_daily ORDER BY 1, 2",
          "SELECT * FROM hourly ORDER BY 1, 2", "SELECT * FROM callers ORDER BY 1",
          "SELECT * FROM long_names ORDER BY 1, 2",
          "SELECT c.name, sum(d.downloads), sum(d.uploads) FROM caller_daily d JOIN callers c ON c.id = d.caller_id "
          "WHERE d.source = 'bbs' GROUP BY 1 ORDER BY 1"}) {
        out << query << "\n";
        sqlite3_stmt* st = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(raw, query, -1, &st, nullptr), SQLITE_OK) << query;
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int c = 0; c < sqlite3_column_count(st); ++c) {
                const unsigned char* text = sqlite3_column_text(st, c);
                out << (text != nullptr ? reinterpret_cast<const char*>(text) : "null") << "|";
            }
            out << "\n";
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(raw);
    return out.str();
}

class NightThreadsTest : public BoardTest {};

TEST_F(NightThreadsTest, ANightReadOnManyThreadsLeavesWhatOneThreadLeaves) {
    const BoardLogs logs = makeBoardLogs();
    const std::string one = nightsRead(logs, {.workers = 1, .tallyParts = 1}, "one");
    // Each transfer of the callers log counted for the caller of its call, across the blocks and
    // the files it was read in.
    std::string callers;
    for (const auto& [caller, counts] : logs.expected)
        callers += caller + "|" + std::to_string(counts.first) + "|" + std::to_string(counts.second) + "|\n";
    EXPECT_NE(one.find("WHERE d.source = 'bbs' GROUP BY 1 ORDER BY 1\n" + callers), std::string::npos)
        << one.substr(one.rfind("ORDER BY 1\n")) << "\nexpected:\n"
        << callers;
    // The logs hold what the cases are about.
    ASSERT_NE(one.find("A_VERY_LONG_NAME_"), std::string::npos);
    ASSERT_NE(one.find("collision SAMEPREFIX12"), std::string::npos);
    ASSERT_NE(one.find("callers.log lines"), std::string::npos);
    ASSERT_GT(one.size(), std::size_t{1} << 20);
    for (const cli::NightThreads threads :
         {cli::NightThreads{.workers = 2, .tallyParts = 2}, cli::NightThreads{.workers = 6, .tallyParts = 3},
          cli::NightThreads{.workers = 3, .tallyParts = 5}}) {
        const std::string tag = std::to_string(threads.workers) + "-" + std::to_string(threads.tallyParts);
        EXPECT_TRUE(nightsRead(logs, threads, tag) == one) << tag;
    }
}

}  // namespace
}  // namespace korva::test
