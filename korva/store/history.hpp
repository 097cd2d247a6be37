// The download history: a SQLite database (korva.db beside the master file) holding, per file and
// day, the downloads and uploads counted, the runs that counted them and, per log, how far the runs
// have read it.
#pragma once

#include <array>
#include <cstdint>
#include <forward_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/read_at.hpp"
#include "platform/replace.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace korva::history {

// The schema this build writes; older databases are migrated when opened.
constexpr int kSchemaVersion = 4;

// One prepared SQL statement.  A failure throws a store::StoreError naming the database.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters are numbered from 1.
    Statement& bind(int index, std::int64_t value);
    Statement& bind(int index, std::string_view text);
    Statement& bindBlob(int index, std::string_view bytes);
    Statement& bindNull(int index);
    // The same for bytes that stay where they are, unchanged, until the statement has run: bound
    // without a copy.
    Statement& bindHeld(int index, std::string_view text);
    Statement& bindHeldBlob(int index, std::string_view bytes);
    // Steps once: true when a row is available.
    bool step();
    // Steps until done (a statement that returns no rows).
    void run();
    void reset();

    // Columns are numbered from 0.
    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::string blob(int column) const;

private:
    Statement& bindBytes(int index, std::string_view bytes, bool blob, void (*lifetime)(void*));

    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A log read by the runs, known by its bytes: the hash of its first bytes (up to 4 KiB), the
// offset reached and the hash of the window before it.  Device, inode and path are hints.
struct Source {
    std::int64_t id = 0;  // 0: not yet stored
    std::string kind{};   // "callers-log" or "xferlog"
    std::string path{};   // the log's path as given on the command line, whose file or rotated file it is
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t offset = 0;      // the end of the last whole line read
    std::int64_t headLength = 0;  // the first bytes of what the file holds...
    std::uint64_t headHash = 0;   // ...and their hash
    std::int64_t tailLength = 0;  // the last bytes before offset...
    std::uint64_t tailHash = 0;   // ...and their hash
    std::int64_t diskSize = -1;   // the file's size on disk when it was last read to its end
    std::string compression = "plain";
    std::int64_t scanned = 0;  // bytes behind offset already scanned: an unended line's
    std::int64_t mtime = 0;    // the file's time of change then, in nanoseconds
    // The call in progress at the offset: the next transfers of a callers log belong to it
    // (skipped: its date line held an impossible date).
    std::string callDate{}, callTime{}, caller{};
    bool callSkipped = false;
};

// A log's path as given on the command line: the call in progress at the end of its last read
// (date, time, caller; skipped when its date line held an impossible date), which carries over
// to the next file of the log, and the newest time of change among its files then.
struct LogPath {
    std::string kind, path;
    std::optional<std::int64_t> newestMtime{};
    std::string callDate{}, callTime{}, caller{};
    bool callSkipped = false;
};

// What one run read of one source.
struct SourceRead {
    std::int64_t sourceId = 0;
    std::int64_t fromOffset = 0, toOffset = 0;
    std::int64_t lines = 0, transfers = 0, skipped = 0;
};

// The downloads and uploads of one file on one day, as the night's tally holds them: the name's
// bytes in place (zero behind them), the day as the number YYYYMMDD.  Rows of a tally order as
// the history's keys do: by the name's bytes (unsigned), a shorter name first, then by day.
struct DayRow {
    std::array<char, 12> name{};
    std::uint8_t nameLength = 0;
    std::uint32_t day = 0;
    std::uint32_t downloads = 0, uploads = 0;
    std::int64_t bytes = 0;  // of the downloads and uploads together
    std::string_view nameView() const { return {name.data(), nameLength}; }
};

// Rows handed to the store one at a time, without a copy of them all.
class DayRowSource {
public:
    virtual ~DayRowSource() = default;
    // The next row, or nullptr after the last.  The row stays valid until the next call.
    virtual const DayRow* next() = 0;
};

// The downloads and uploads of one file on one day.
struct DayCount {
    std::string name;  // the master record's name bytes
    std::string day;   // YYYY-MM-DD
    std::int64_t downloads = 0;
    std::int64_t uploads = 0;
    std::int64_t bytes = 0;  // of the downloads and uploads together
};

// Where a transfer or a call came from: the BBS's callers log or the FTP server's xferlog.
constexpr const char* kBbsSource = "bbs";
constexpr const char* kFtpSource = "ftp";

// One caller's transfers and calls on one day from one source.  A row of zeros says that the
// caller was there (an aborted transfer only, say): the distinct callers of a day count it.
struct CallerDay {
    std::string caller;  // the name's bytes, as the log gives them (trimmed)
    std::string day;     // YYYY-MM-DD
    std::string source;  // kBbsSource or kFtpSource
    std::int64_t downloads = 0, uploads = 0, bytesDown = 0, bytesUp = 0, calls = 0;
};

// One source's day: completed transfers, aborted or incomplete ones, the completed ones' bytes
// and the calls.
struct SourceDay {
    std::string day;
    std::string source;
    std::int64_t transfers = 0, aborted = 0, bytes = 0, calls = 0;
};

// The calls begun and the transfers completed in one hour (0-23) of one day.
struct HourCount {
    std::string day;
    int hour = 0;
    std::int64_t calls = 0, transfers = 0;
};

// What a run read beside the files' counts: who, when and how much.
struct Activity {
    std::vector<CallerDay> callers;  // in caller and day order
    std::vector<SourceDay> sources;
    std::vector<HourCount> hours;
};

// A whole file name an xferlog gave for the 12 bytes of a master record's name.
struct LongName {
    std::string key;   // the master record's name bytes
    std::string name;  // the whole name
};

enum class RunState { Prepared, Done };

struct Run {
    std::int64_t id = 0;
    std::string kind;  // "nightly", "backfill" or "prune"
    std::string started{}, finished{};
    RunState state = RunState::Prepared;
    std::int64_t linesRead = 0, transfers = 0, downloads = 0, uploads = 0, filesAdded = 0;
    // For a run that replaces the master: the file written beside it and what it holds, so that a
    // run cut short between the database's commit and the rename can be completed.
    std::string masterPath{}, pendingPath{};
    std::int64_t masterSize = 0;
    std::uint64_t masterHash = 0;
    // The master as the run read it (hasRead false when it had none or the run is older), and
    // the run's own counts as 22-byte master records in name order: a night whose pending file
    // was never renamed is completed by adding these to the master as it then stands.
    bool hasRead = false;
    std::int64_t readSize = 0;
    std::uint64_t readHash = 0;
    std::string ownCounts{};
    bool hasOwnCounts = false;
    // Whether the bulletin and the steps after the night were written.
    bool published = true;
};

// SQLite's own files beside a history (beside the file its path leads to): its log "-wal", which
// holds nights committed since the last checkpoint, the log's index "-shm", and the rollback
// journal "-journal".  SQLite opens them by name (never through a symbolic link, but through a
// second name of any other file, and it waits for ever on a FIFO at the journal), so a name there
// that is not a plain file of one name is never left for it to open.  Such a name is a stray
// when it holds nothing that a history needs: any -shm but a directory, a -journal that is a
// symbolic link, a FIFO, a socket or a device, and the -shm and -journal of a history that is
// not there.  Any other (every such -wal, a -wal without its history, a -journal that is a second
// name of some file, a directory) is refused.
//
// Throws a StoreError (CannotWrite) naming the first refused name before anything is removed;
// with `removeStrays` (a writer, under the master's lock) removes the strays and returns what
// each was ("korva.db-shm, a symbolic link, where SQLite keeps ..."), else refuses a stray as
// well.  Every opening of a Database refuses what is left.
std::vector<std::string> guardSideFiles(const std::string& path, bool removeStrays);

// What lies at the history's path, before it is opened.
enum class Health {
    Missing,  // no file
    Empty,    // a 0-byte file, a database without any table, or a history that records no run
    Foreign,  // a database without korva's schema version, holding tables of something else
    Damaged,  // a file that SQLite cannot read as a database
    Newer,    // a history of a newer schema than this build knows
    Sound,    // a korva history
};
// Looks at the history at `path` without changing it; `why` says what SQLite found wrong.
Health probe(const std::string& path, std::string& why);
// Whether the history at `path` records any run; true too when it cannot be read as one.
bool holdsRuns(const std::string& path);

class Database {
public:
    enum class Mode {
        Existing,         // the database must exist and be a history
        CreateIfMissing,  // a missing file is created with the current schema
        ReadOnly,         // an existing history opened for reading only: never migrated or written
        // An existing history read for a run that changes nothing: never written, and nothing
        // made beside it (see openSnapshot); one of an older schema is copied into memory and
        // migrated there, so that it reads as the current schema.
        Snapshot,
        // A missing history is built in <path>.new with no journal and no key checks, and put
        // in place (switched to WAL, flushed and renamed) by the first commit: until then a run
        // cut short leaves no history, only <path>.new, which the next opening removes.
        Build,
    };
    // Opens (and, for writing, migrates) the database; a failure throws a store::StoreError.
    Database(std::string path, Mode mode);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const std::string& path() const { return path_; }
    bool created() const { return created_; }
    // For a Snapshot read from the file alone: whether a writer opened or changed the history
    // since, so that what was read may be torn.  False for every other opening.
    bool changedSinceOpened() const;
    // Being built in <path>.new, not yet in place (Mode::Build before its first commit).
    bool building() const { return building_; }
    // Puts a history being built in place as it stands (a run that committed nothing keeps an
    // empty history, as a created one).  Nothing for any other.
    void finishBuilding();
    int schemaVersion();
    sqlite3* handle() { return db_; }

    // BEGIN IMMEDIATE ... COMMIT; rolled back when destroyed uncommitted.  A Deferred commit
    // does not wait for the disk (it is made durable by the next synced one): for a write that
    // a later run can redo.
    class Transaction {
    public:
        enum class Sync { Full, Deferred };
        explicit Transaction(Database& db, Sync sync = Sync::Full);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        void commit();

    private:
        Database& db_;
        Sync sync_;
        bool open_ = true;
    };

    // Every stored source that is not gone.
    std::vector<Source> sources();
    // Inserts (id 0) or updates the source; returns its id.
    std::int64_t saveSource(const Source& source);
    // Marks the source gone: no file among its log's holds its first bytes any more.
    void forgetSource(std::int64_t id);
    std::optional<LogPath> logPath(std::string_view kind, std::string_view path);
    void saveLogPath(const LogPath& path);

    std::int64_t insertRun(const Run& run);
    void finishRun(std::int64_t runId, RunState state, std::string_view finished);
    // The runs left in state Prepared by a run cut short.
    std::vector<Run> preparedRuns();
    // The newest run that recorded the master as it left it (a night, a prune, a restore).
    std::optional<Run> lastMasterRecord();
    // Records the master's fingerprint in a run (one that left it as it found it, say).
    void recordMaster(std::int64_t runId, const std::string& masterPath, std::int64_t size, std::uint64_t hash);
    // Runs whose bulletin and web page are still to be written, and the mark that they were.
    bool hasUnpublishedRuns();
    void markPublished();
    // Moves the committed transactions from the -wal file into the database file itself and
    // flushes it (a reader that holds the log past the wait: a StoreError of kind Busy).
    void checkpoint();
    // Writes a consistent copy of the database to `path`, which must not exist, outside a
    // transaction; not flushed.  With the log empty (a history that the last night left
    // checkpointed), a copy of the database file under a read transaction; else page by page.
    void copyTo(const std::string& path);
    void addSourceRead(std::int64_t runId, const SourceRead& read);
    // Adds the counts to the files' days (new names and days are added).
    void addCounts(std::span<const DayCount> counts);
    // The same for rows handed one at a time, with their bytes (file_bytes, the days without
    // bytes left out); returns how many there were.  Rows in key order
    // with no key twice (as a tally gives them) are appended to a history being built without
    // any lookup; others are added to what is stored.
    std::int64_t addDayRows(DayRowSource& rows);
    // Adds the counts' bytes per file and day (the days without bytes are left out).
    void addFileBytes(std::span<const DayCount> counts);
    // Adds the callers', sources' and hours' counts.
    void addActivity(const Activity& activity);
    // Records whole names beside their files (a name known already is kept once).
    void addLongNames(std::span<const LongName> names);
    // The totals per file over all days, for checks.
    struct FileTotal {
        std::string name;
        std::int64_t downloads = 0, uploads = 0;
    };
    std::vector<FileTotal> fileTotals();

    // Runs SQL that returns no rows (several statements allowed).
    void exec(std::string_view sql);

private:
    void createFile();
    void openBuilding();
    void configure();
    void openForReading();
    void openSnapshot();
    // Opens `name` (the path, or a URI of it) for reading and checks its schema: false when it
    // failed as on a board this user may only read and another way may be tried (not when
    // `last`).  Any other failure is a StoreError.
    bool openForReadingAs(const std::string& name, int flags, bool last = false);
    void migrate();
    std::int64_t fileIdOf(const std::string& name);
    static Run runOf(const Statement& s, RunState state);

    std::string path_;
    sqlite3* db_ = nullptr;
    // The database file as copyTo read it, each held open until the connection is closed: the
    // close of any descriptor of the file would end the locks that SQLite holds on it for this
    // process (POSIX record locks belong to the process and the file, not the descriptor).
    std::forward_list<ReadAtFile> copySources_;
    bool created_ = false;
    bool building_ = false;
    bool spoiled_ = false;  // a transaction of the history being built was left uncommitted
    // A Snapshot read from the file alone: the file as it was then, to tell a writer's change.
    struct FileState {
        FileId id;
        std::int64_t size = 0, changed = 0;
        bool operator==(const FileState&) const = default;
    };
    std::optional<FileState> readAlone_;
    static std::optional<FileState> stateOf(const std::string& file);
    // Ids given to files while building: the next one, after rows in key order.
    std::int64_t nextFileId_ = 1;
};

// Rows written into one table many to a statement ("INSERT OR FAIL INTO table (columns) VALUES
// (...), (...) ... tail"): the values of a statement's rows are kept in a fixed buffer until it
// is full or finish() writes the rest.  For any table whose rows a night writes.  A row that
// fails stops its statement there, the rows before it kept (so SQLite need not keep what a
// statement would undo): for writes inside a transaction that a failure rolls back whole.
class RowWriter {
public:
    // `columns` as in SQL ("a, b, c"), `count` of them; `tail` follows the VALUES (an upsert's
    // ON CONFLICT clause, say).
    RowWriter(Database& db, std::string_view table, std::string_view columns, int count, std::string_view tail = {},
              int rowsPerStatement = 64);
    ~RowWriter();
    RowWriter(const RowWriter&) = delete;
    RowWriter& operator=(const RowWriter&) = delete;

    // The columns of a row in order; endRow() after its last.
    RowWriter& integer(std::int64_t v);
    RowWriter& text(std::string_view v);
    RowWriter& blob(std::string_view v);
    void endRow();
    // Writes the rows still held.
    void finish();

private:
    struct Value {
        enum class Type : std::uint8_t { Integer, Text, Blob } type = Type::Integer;
        std::int64_t integer = 0;
        std::uint32_t at = 0, length = 0;  // text and blob: their bytes in bytes_
    };
    void add(Value v, std::string_view bytes);
    void write(Statement& statement, std::size_t rows);
    std::string sqlFor(std::size_t rows) const;

    Database& db_;
    std::string head_, tail_;
    std::size_t count_, rowsPerStatement_;
    std::vector<Value> values_;
    std::string bytes_;
    std::optional<Statement> full_;
};

std::string_view toString(RunState state);

}  // namespace korva::history
