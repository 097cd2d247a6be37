#include "korva/store/history.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "korva/store/error.hpp"
#include "platform/durable.hpp"
#include "platform/error.hpp"
#include "platform/replace.hpp"
#include "platform/scratch_file.hpp"

namespace korva::history {

namespace {

using store::StoreError;

// What a SQLite result code says went wrong.
StoreError::Kind kindFor(int rc) {
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
        case SQLITE_FORMAT:
            return StoreError::Kind::Damaged;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_READONLY:
            return StoreError::Kind::CannotWrite;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return StoreError::Kind::Busy;
        default:
            return StoreError::Kind::Io;
    }
}

// The database's name for messages: its path, relative to the working directory when inside it.
std::string nameOf(sqlite3* db) {
    const char* file = db != nullptr ? sqlite3_db_filename(db, "main") : nullptr;
    if (file == nullptr || *file == '\0') return "history database";
    std::string name = file;
    const std::string working = workingDirectory();
    const std::string cwd = working + "/";
    if (!working.empty() && name.starts_with(cwd)) name.erase(0, cwd.size());
    return name;
}

[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what = {}) {
    std::string message = nameOf(db) + ": ";
    if (!what.empty()) message += std::string(what) + ": ";
    message += db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    throw StoreError{kindFor(rc), message};
}

// The schema changes, one per version: migrations[v] takes a database from version v to v + 1.
// A released step is never edited; a new version appends one.
constexpr const char* kMigrations[] = {
    // 0 -> 1: the first release.
    R"sql(
CREATE TABLE files (
    id INTEGER PRIMARY KEY,
    name BLOB NOT NULL UNIQUE
);
CREATE TABLE daily (
    file_id INTEGER NOT NULL REFERENCES files(id),
    day TEXT NOT NULL,
    downloads INTEGER NOT NULL DEFAULT 0,
    uploads INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (file_id, day)
) WITHOUT ROWID;
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    started TEXT NOT NULL,
    finished TEXT,
    state TEXT NOT NULL,
    lines_read INTEGER NOT NULL DEFAULT 0,
    transfers INTEGER NOT NULL DEFAULT 0,
    downloads INTEGER NOT NULL DEFAULT 0,
    uploads INTEGER NOT NULL DEFAULT 0,
    files_added INTEGER NOT NULL DEFAULT 0,
    master_path TEXT,
    pending_path TEXT,
    master_size INTEGER,
    master_hash INTEGER
);
CREATE TABLE sources (
    id INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    path TEXT NOT NULL,
    device INTEGER NOT NULL,
    inode INTEGER NOT NULL,
    offset INTEGER NOT NULL,
    head_length INTEGER NOT NULL,
    head_hash INTEGER NOT NULL,
    tail_length INTEGER NOT NULL,
    tail_hash INTEGER NOT NULL,
    call_date TEXT NOT NULL DEFAULT '',
    call_time TEXT NOT NULL DEFAULT '',
    caller TEXT NOT NULL DEFAULT ''
);
CREATE TABLE run_sources (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    source_id INTEGER NOT NULL REFERENCES sources(id),
    from_offset INTEGER NOT NULL,
    to_offset INTEGER NOT NULL,
    lines INTEGER NOT NULL,
    transfers INTEGER NOT NULL,
    skipped INTEGER NOT NULL,
    PRIMARY KEY (run_id, source_id)
) WITHOUT ROWID;
CREATE TABLE pruned (
    run_id INTEGER NOT NULL REFERENCES runs(id),
    name BLOB NOT NULL,
    downloads INTEGER NOT NULL,
    upload_date TEXT NOT NULL
);
)sql",
    // 1 -> 2: the master as a night read it, the night's own counts and whether its bulletin
    // was written.
    R"sql(
ALTER TABLE runs ADD COLUMN read_size INTEGER;
ALTER TABLE runs ADD COLUMN read_hash INTEGER;
ALTER TABLE runs ADD COLUMN own_counts BLOB;
ALTER TABLE runs ADD COLUMN published INTEGER NOT NULL DEFAULT 1;
)sql",
    // 2 -> 3: callers, sources, hours, the bytes of each file's days and whole names.  The tables
    // that a night adds to are keyed by day first: its rows are one range at the end of each,
    // written on a few pages, where a key by file or caller would touch a page per file or caller.
    R"sql(
CREATE TABLE callers (
    id INTEGER PRIMARY KEY,
    name BLOB NOT NULL UNIQUE
);
CREATE TABLE caller_daily (
    caller_id INTEGER NOT NULL REFERENCES callers(id),
    day TEXT NOT NULL,
    source TEXT NOT NULL,
    downloads INTEGER NOT NULL DEFAULT 0,
    uploads INTEGER NOT NULL DEFAULT 0,
    bytes_down INTEGER NOT NULL DEFAULT 0,
    bytes_up INTEGER NOT NULL DEFAULT 0,
    calls INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, source, caller_id)
) WITHOUT ROWID;
CREATE TABLE source_daily (
    day TEXT NOT NULL,
    source TEXT NOT NULL,
    transfers INTEGER NOT NULL DEFAULT 0,
    aborted INTEGER NOT NULL DEFAULT 0,
    bytes INTEGER NOT NULL DEFAULT 0,
    calls INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, source)
) WITHOUT ROWID;
CREATE TABLE hourly (
    day TEXT NOT NULL,
    hour INTEGER NOT NULL,
    calls INTEGER NOT NULL DEFAULT 0,
    transfers INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, hour)
) WITHOUT ROWID;
CREATE TABLE file_bytes (
    file_id INTEGER NOT NULL REFERENCES files(id),
    day TEXT NOT NULL,
    bytes INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (day, file_id)
) WITHOUT ROWID;
CREATE TABLE long_names (
    file_id INTEGER NOT NULL REFERENCES files(id),
    name BLOB NOT NULL,
    PRIMARY KEY (file_id, name)
) WITHOUT ROWID;
)sql",
    // 3 -> 4: logs known by their bytes.  A source keeps what its file looked like when it was
    // last read through (its size on disk and its compression, so that a rotated file read to
    // its end is passed over unread), how much of an unended last line was scanned, its time of
    // change, and whether it is gone from its directory; the call in progress and the time of
    // the newest file seen move to the log's path, whose rotated files share them.
    R"sql(
ALTER TABLE sources ADD COLUMN disk_size INTEGER NOT NULL DEFAULT -1;
ALTER TABLE sources ADD COLUMN compression TEXT NOT NULL DEFAULT 'plain';
ALTER TABLE sources ADD COLUMN scanned INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sources ADD COLUMN mtime INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sources ADD COLUMN gone INTEGER NOT NULL DEFAULT 0;
ALTER TABLE sources ADD COLUMN call_skipped INTEGER NOT NULL DEFAULT 0;
CREATE TABLE log_paths (
    kind TEXT NOT NULL,
    path TEXT NOT NULL,
    newest_mtime INTEGER,
    call_date TEXT NOT NULL DEFAULT '',
    call_time TEXT NOT NULL DEFAULT '',
    caller TEXT NOT NULL DEFAULT '',
    call_skipped INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (kind, path)
) WITHOUT ROWID;
INSERT INTO log_paths (kind, path, newest_mtime, call_date, call_time, caller)
    SELECT kind, path, NULL, call_date, call_time, caller FROM sources s
    WHERE id = (SELECT MAX(id) FROM sources t WHERE t.kind = s.kind AND t.path = s.path);
)sql",
};
static_assert(std::size(kMigrations) == kSchemaVersion);

// SQLite keeps 64-bit integers signed; hashes are stored bit for bit.
std::int64_t asStored(std::uint64_t v) { return static_cast<std::int64_t>(v); }
std::uint64_t asHash(std::int64_t v) { return static_cast<std::uint64_t>(v); }

}  // namespace

std::string_view toString(RunState state) { return state == RunState::Done ? "done" : "prepared"; }

// ---- Statement ------------------------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
    const int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(db_, rc);
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::bind(int index, std::int64_t value) {
    const int rc = sqlite3_bind_int64(stmt_, index, value);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

Statement& Statement::bind(int index, std::string_view text) { return bindBytes(index, text, false, SQLITE_TRANSIENT); }

Statement& Statement::bindBlob(int index, std::string_view bytes) {
    return bindBytes(index, bytes, true, SQLITE_TRANSIENT);
}

Statement& Statement::bindHeld(int index, std::string_view text) {
    return bindBytes(index, text, false, SQLITE_STATIC);
}

Statement& Statement::bindHeldBlob(int index, std::string_view bytes) {
    return bindBytes(index, bytes, true, SQLITE_STATIC);
}

Statement& Statement::bindBytes(int index, std::string_view bytes, bool blob, void (*lifetime)(void*)) {
    // A zero-length blob needs a non-null pointer to stay a blob rather than NULL.
    const char* data = blob && bytes.empty() ? "" : bytes.data();
    const int n = static_cast<int>(bytes.size());
    const int rc = blob ? sqlite3_bind_blob(stmt_, index, data, n, lifetime)
                        : sqlite3_bind_text(stmt_, index, data, n, lifetime);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

Statement& Statement::bindNull(int index) {
    const int rc = sqlite3_bind_null(stmt_, index);
    if (rc != SQLITE_OK) fail(db_, rc);
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc);
}

void Statement::run() {
    while (step()) {}
    reset();
}

void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

std::string Statement::blob(int column) const {
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p != nullptr ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// ---- SQLite's files beside a history ----------------------------------------------------------

namespace {

enum class SideRule {
    Log,      // may hold committed nights: only SQLite's own file is let be, nothing removed
    Index,    // rebuilt from the log: anything but SQLite's own file (or a directory) removed
    Journal,  // may hold what undoes a cut transaction: only what cannot be one is removed
};

struct SideFile {
    const char* suffix;
    const char* role;  // what SQLite keeps there
    SideRule rule;
};

constexpr std::int64_t kLogHeaderBytes = 32;

constexpr SideFile kSideFiles[] = {
    {"-wal", "the history's log", SideRule::Log},
    {"-shm", "the index of the history's log", SideRule::Index},
    {"-journal", "the history's rollback journal", SideRule::Journal},
};

std::string describe(const NameStatus& name) {
    switch (name.type) {
        case NameType::SymbolicLink:
            return "a symbolic link";
        case NameType::Fifo:
            return "a FIFO";
        case NameType::Socket:
            return "a socket";
        case NameType::Device:
            return "a device";
        case NameType::Directory:
            return "a directory";
        case NameType::Regular:
            return name.links > 1 ? "a hard link (its file has " + std::to_string(name.links) + " names)" : "a file";
        case NameType::Missing:
            break;
    }
    return "nothing";
}

}  // namespace

std::vector<std::string> guardSideFiles(const std::string& path, bool removeStrays) {
    if (path == ":memory:") return {};
    // SQLite keeps its files beside the file that the history's links lead to.
    const std::string base = followLinks(path);
    const bool historyThere = nameStatus(base).type != NameType::Missing;
    struct Stray {
        std::string name, what;  // what it is, as "NAME is ..." says it
    };
    std::vector<Stray> strays;
    for (const SideFile& side : kSideFiles) {
        const std::string name = base + side.suffix;
        const NameStatus status = nameStatus(name);
        if (status.type == NameType::Missing) continue;
        const bool sqlites = status.type == NameType::Regular && status.links == 1;
        if (sqlites && historyThere) continue;
        const std::string what = sqlites ? "a file left by a history that is not there"
                                         : describe(status) + ", not the file where SQLite keeps " + side.role;
        // A log no longer than its 32-byte header holds no night (a reader, closing last, leaves
        // an empty one behind).
        if (side.rule == SideRule::Log && sqlites && status.size <= kLogHeaderBytes) {
            strays.push_back({name, "an empty log of a history that is not there"});
            continue;
        }
        if (side.rule == SideRule::Log && sqlites) {
            throw StoreError{StoreError::Kind::CannotWrite,
                             name + " is the log of a history that is not there (" + base +
                                 " is missing); korva reads it into no other history: move it away "
                                 "(nothing was changed)"};
        }
        const bool stray = status.type != NameType::Directory &&
                           (side.rule == SideRule::Index ||
                            (side.rule == SideRule::Journal && (status.type != NameType::Regular || sqlites)));
        if (!stray) {
            throw StoreError{StoreError::Kind::CannotWrite,
                             name + " is " + what +
                                 "; korva neither writes through it nor removes it: move it away "
                                 "(nothing was changed)"};
        }
        strays.push_back({name, what});
    }
    std::vector<std::string> removed;
    for (const auto& [name, what] : strays) {
        if (!removeStrays) {
            throw StoreError{StoreError::Kind::CannotWrite,
                             name + " is " + what +
                                 "; korva opens no history beside it (korva nightly removes it; nothing was "
                                 "changed)"};
        }
        if (!removeName(name) && errno != ENOENT)
            throw StoreError{StoreError::Kind::CannotWrite, name + ": cannot be removed: " + std::strerror(errno)};
        removed.push_back(name + ", " + what);
    }
    return removed;
}

namespace {

// Opens a database file that this run creates at `path` first, exclusively and never through a
// link (the name must be free: the caller removed what was there), and checks that SQLite, which
// opens a name by the file its links lead to, opened that file and no other put at the name
// meanwhile.  The file has SQLite's own permission bits.
sqlite3* openNewFile(const std::string& path, const std::string& named) {
    FileId made;
    try {
        std::uint64_t links = 0;
        if (!writeNewFile(path, {}, 0644) || !nameIdOf(path, made, links))
            throw StoreError{StoreError::Kind::CannotWrite, path + ": something is in the way that cannot be removed"};
    } catch (const RunError& error) {
        throw StoreError{StoreError::Kind::CannotWrite, error.detail()};
    }
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = named + ": " + (db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        sqlite3_close(db);
        throw StoreError{kindFor(rc), message};
    }
    const char* file = sqlite3_db_filename(db, "main");
    FileId opened;
    if (file == nullptr || !fileIdOf(file, opened) || !(opened == made)) {
        sqlite3_close(db);
        throw StoreError{StoreError::Kind::CannotWrite,
                         path + ": replaced by a link to another file while it was opened; nothing was written"};
    }
    return db;
}

}  // namespace

// ---- Database -------------------------------------------------------------------------------

Database::Database(std::string path, Mode mode) : path_(std::move(path)) {
    const std::optional<PathInfo> info = pathInfo(path_);
    const bool exists = info.has_value();  // (errno says why not)
    // A FIFO, a socket or a device is never opened: a read from it would wait for ever.
    if (exists && !info->regular && path_ != ":memory:") {
        throw StoreError{StoreError::Kind::Damaged, path_ + ": not a regular file, so no history"};
    }
    if (!exists && mode == Mode::ReadOnly) {
        throw StoreError{StoreError::Kind::Missing,
                         path_ + ": no download history (korva nightly keeps one): " + std::strerror(errno)};
    }
    if (!exists && mode == Mode::Existing) {
        throw StoreError{StoreError::Kind::Missing, path_ + ": " + std::strerror(errno)};
    }
    // What is beside it and not SQLite's own is never left for SQLite to open.  Beside a history
    // about to be made, what holds nothing is what a history that is gone left: removed.
    guardSideFiles(path_, !exists && (mode == Mode::CreateIfMissing || mode == Mode::Build));
    if (mode == Mode::ReadOnly) {
        openForReading();
        return;
    }
    if (mode == Mode::Snapshot) {
        openSnapshot();
        return;
    }
    created_ = !exists;
    const bool inMemory = path_ == ":memory:";
    if (created_ && !inMemory && mode == Mode::Build) {
        openBuilding();
        return;
    }
    if (created_ && !inMemory) createFile();
    const int flags = SQLITE_OPEN_READWRITE | (inMemory ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError{kindFor(rc), message};
    }
    try {
        // A second writer (another run) waits rather than failing at once.
        sqlite3_busy_timeout(db_, 60'000);
        // Reading the schema is the first access to the file: a file that is not a database, or
        // a damaged one, fails here with a message naming it.
        const int version = schemaVersion();
        if (!created_ && version == 0) {
            // An empty database is one whose creation was cut short: it holds nothing to lose
            // and is set up as a new one.  Anything else without a version is not a history.
            Statement tables(db_, "SELECT count(*) FROM sqlite_master");
            if (!tables.step() || tables.integer(0) != 0) {
                throw StoreError{StoreError::Kind::Damaged,
                                 path_ + ": not a korva history database (no schema version)"};
            }
            // ...when it is korva's: a history is never set up in a file that a link leads to or
            // that has another name, which may be any empty file of the system.
            const NameStatus name = nameStatus(path_);
            if (name.type != NameType::Regular || name.links != 1) {
                throw StoreError{StoreError::Kind::CannotWrite,
                                 path_ + " is " + describe(name) +
                                     " to an empty file; korva makes a new history only in a file of its own: "
                                     "move it away (nothing was changed)"};
            }
            created_ = true;
        }
        if (version > kSchemaVersion) {
            throw StoreError{StoreError::Kind::Damaged, path_ + ": written by a newer korva (schema version " +
                                                            std::to_string(version) + ", this one knows up to " +
                                                            std::to_string(kSchemaVersion) + ")"};
        }
        configure();
        migrate();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

void Database::configure() {
    exec("PRAGMA journal_mode=WAL");
    // Each commit reaches the disk before the run goes on: the master file is replaced only
    // after the night is committed here.
    exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;");
    // A bounded cache (8 MiB): a night's rows come in key order, so a page is changed in one
    // stretch and one spilled to the log before the commit is not changed again.
    exec("PRAGMA cache_size=-8192");
    // No automatic checkpoint: the log is copied back by the night's own checkpoint() and at
    // close, not also at a commit that left more than 1000 pages of log (a night of 1% more
    // lines changes most pages of a year's history, and each copy ends with a flush).
    exec("PRAGMA wal_autocheckpoint=0");
    // What a statement may have to undo is kept in memory, not in a file of its own.
    exec("PRAGMA temp_store=MEMORY");
}

void Database::openBuilding() {
    // A run cut short while building left <path>.new (and perhaps its log files): it holds no
    // night that counts, and is built again.
    const std::string temporary = path_ + ".new";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeName(temporary + suffix);
    try {
        db_ = openNewFile(temporary, path_);
    } catch (const StoreError&) {
        removeName(temporary);
        throw;
    }
    try {
        // Nothing is in place until the file is whole: no journal, no waiting for the disk, no
        // key checks (the rows are appended in key order, their files before them).  The cache
        // need hold little more than the right edge of each tree.
        std::string script =
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF;"
            " PRAGMA cache_size=-8192; PRAGMA temp_store=MEMORY; BEGIN;";
        for (const char* migration : kMigrations) script += migration;
        script += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT;";
        exec(script);
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        removeName(temporary);
        throw;
    }
    building_ = true;
}

void Database::finishBuilding() {
    if (!building_) return;
    if (spoiled_) {
        throw StoreError{StoreError::Kind::Io, path_ + ".new: a write to the history being built failed part way"};
    }
    const std::string temporary = path_ + ".new";
    // In WAL mode as every history is; the log is empty and goes with the connection.
    exec("PRAGMA journal_mode=WAL");
    const int rc = sqlite3_close(db_);
    if (rc != SQLITE_OK) fail(db_, rc, "closing the history built");
    db_ = nullptr;
    // Nothing but SQLite's own files may be beside the name it takes (none were when it was
    // opened): a log there would be read as the new history's.
    guardSideFiles(path_, true);
    try {
        syncFile(temporary);
        renameSynced(temporary, path_);
    } catch (const RunError& error) {
        throw StoreError{StoreError::Kind::CannotWrite, error.detail()};
    }
    building_ = false;
    const int opened = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (opened != SQLITE_OK) {
        const std::string message = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(opened));
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError{kindFor(opened), message};
    }
    sqlite3_busy_timeout(db_, 60'000);
    configure();
}

namespace {

// The URI of a database file opened as immutable: SQLite then neither locks it nor looks for its
// -wal and -shm files.
std::string immutableUri(const std::string& path) {
    std::string uri = "file:";
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            uri += escaped;
        } else {
            uri += c;
        }
    }
    return uri + "?immutable=1";
}

}  // namespace

void Database::openForReading() {
    if (openForReadingAs(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX)) return;
    // A reader of a history in WAL mode makes its -shm file beside it: on a board this user may
    // only read (a directory it cannot write), that fails and SQLite calls the database read-only
    // or not to be opened.  With no -wal file, every committed night is in the database file
    // itself, and it is read as an immutable file instead.
    openForReadingAs(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, true);
}

bool Database::openForReadingAs(const std::string& name, int flags, bool last) {
    const int rc = sqlite3_open_v2(name.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        const std::string message = path_ + ": " + (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
        sqlite3_close(db_);
        db_ = nullptr;
        throw StoreError{StoreError::Kind::Missing, message};
    }
    // A nightly run that is writing holds the database only for its commit.
    sqlite3_busy_timeout(db_, 60'000);
    try {
        const int v = schemaVersion();
        if (v == 0)
            throw StoreError{StoreError::Kind::Damaged, path_ + ": not a korva history database (no schema version)"};
        if (v > kSchemaVersion) {
            throw StoreError{StoreError::Kind::Damaged,
                             path_ + ": written by a newer korva (schema version " + std::to_string(v) + ")"};
        }
    } catch (...) {
        const int code = sqlite3_errcode(db_) & 0xff;
        sqlite3_close(db_);
        db_ = nullptr;
        const bool readOnlyBoard = code == SQLITE_READONLY || code == SQLITE_CANTOPEN;
        if (!last && readOnlyBoard && !pathInfo(path_ + "-wal") && errno == ENOENT) return false;
        throw;
    }
    return true;
}

std::optional<Database::FileState> Database::stateOf(const std::string& file) {
    FileState state;
    const std::optional<PathInfo> info = pathInfo(file);
    if (!info || !korva::fileIdOf(file, state.id)) return std::nullopt;
    state.size = info->size;
    state.changed = info->changed;
    return state;
}

// Nothing is made beside the history.  A reader of a history in WAL mode makes the -wal and -shm
// files when they are missing, and leaves them behind (only a writer removes them).  With neither
// a -wal nor a rollback journal beside it, no run has the history open and every committed night
// is in the file itself: the file alone is read, as an immutable one, and what it was then is kept
// so that a writer that begins meanwhile is told (changedSinceOpened).  With a -wal there, a run
// has the history open (or one was cut short): the reader shares its -wal and -shm under SQLite's
// locks and reads the last commit.
void Database::openSnapshot() {
    const std::string base = followLinks(path_);
    const bool alone = nameKind(base + "-wal") == NameKind::Missing && nameKind(base + "-journal") == NameKind::Missing;
    if (alone) {
        readAlone_ = stateOf(base);
        openForReadingAs(immutableUri(path_), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, true);
    } else {
        openForReadingAs(path_, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, true);
    }
    if (schemaVersion() == kSchemaVersion) return;
    // An older schema: the history is copied into memory (in one read transaction) and migrated
    // there, the file left as it is for the next writer to migrate.
    sqlite3* memory = nullptr;
    int rc = sqlite3_open_v2(":memory:", &memory, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                             nullptr);
    sqlite3_backup* copy = rc == SQLITE_OK ? sqlite3_backup_init(memory, "main", db_, "main") : nullptr;
    if (copy != nullptr) {
        rc = sqlite3_backup_step(copy, -1);
        sqlite3_backup_finish(copy);
    } else if (rc == SQLITE_OK) {
        rc = sqlite3_errcode(memory);
    }
    const std::string why = rc == SQLITE_DONE ? std::string() : sqlite3_errmsg(memory != nullptr ? memory : db_);
    const bool changed = changedSinceOpened();
    sqlite3_close(db_);
    db_ = memory;
    readAlone_.reset();
    if (rc != SQLITE_DONE || changed) {
        sqlite3_close(db_);
        db_ = nullptr;
        if (changed)
            throw StoreError{StoreError::Kind::Busy,
                             path_ + ": changed by another run while it was read; nothing was changed"};
        throw StoreError{kindFor(rc), path_ + ": cannot be read into memory: " + why};
    }
    try {
        migrate();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

bool Database::changedSinceOpened() const {
    if (!readAlone_) return false;
    const std::string base = followLinks(path_);
    return nameKind(base + "-wal") != NameKind::Missing || stateOf(base) != readAlone_;
}

Database::~Database() { sqlite3_close(db_); }

void Database::createFile() {
    // A new history is made whole beside its name, without waiting for the disk at each step,
    // then flushed once and renamed into place: a run cut short leaves no history or a
    // complete empty one, never half of one.
    const std::string temporary = path_ + ".new";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) removeName(temporary + suffix);
    sqlite3* db = nullptr;
    try {
        db = openNewFile(temporary, path_);
    } catch (const StoreError&) {
        removeName(temporary);
        throw;
    }
    std::string script = "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN;";
    for (const char* migration : kMigrations) script += migration;
    script += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + "; COMMIT; PRAGMA journal_mode=WAL;";
    const int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, nullptr);
    const std::string message = path_ + ": " + sqlite3_errmsg(db);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        removeName(temporary);
        throw StoreError{kindFor(rc), message};
    }
    try {
        syncFile(temporary);
        renameSynced(temporary, path_);
    } catch (const RunError& error) {
        removeName(temporary);
        throw StoreError{StoreError::Kind::CannotWrite, error.detail()};
    }
}

int Database::schemaVersion() {
    Statement s(db_, "PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

void Database::exec(std::string_view sql) {
    const std::string text(sql);
    char* error = nullptr;
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        sqlite3_free(error);
        fail(db_, rc);
    }
}

void Database::migrate() {
    int version = schemaVersion();
    if (version == kSchemaVersion) return;
    Transaction t(*this);
    for (; version < kSchemaVersion; ++version) exec(kMigrations[version]);
    exec("PRAGMA user_version=" + std::to_string(kSchemaVersion));
    t.commit();
}

Database::Transaction::Transaction(Database& db, Sync sync) : db_(db), sync_(sync) {
    if (sync_ == Sync::Deferred) db_.exec("PRAGMA synchronous=NORMAL");
    db_.exec("BEGIN IMMEDIATE");
}

Database::Transaction::~Transaction() {
    // Without a journal nothing is rolled back: a history being built is then never put in place.
    if (open_ && db_.building_) db_.spoiled_ = true;
    if (open_) sqlite3_exec(db_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (sync_ == Sync::Deferred) sqlite3_exec(db_.db_, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr);
}

void Database::Transaction::commit() {
    db_.exec("COMMIT");
    open_ = false;
    // A history being built is committed by being put in place.
    db_.finishBuilding();
}

std::vector<Source> Database::sources() {
    Statement s(db_,
                "SELECT id, kind, path, device, inode, offset, head_length, head_hash, tail_length, tail_hash,"
                " disk_size, compression, scanned, mtime, call_date, call_time, caller, call_skipped"
                " FROM sources WHERE gone = 0 ORDER BY id");
    std::vector<Source> out;
    while (s.step()) {
        out.push_back(Source{.id = s.integer(0),
                             .kind = s.text(1),
                             .path = s.text(2),
                             .device = static_cast<std::uint64_t>(s.integer(3)),
                             .inode = static_cast<std::uint64_t>(s.integer(4)),
                             .offset = s.integer(5),
                             .headLength = s.integer(6),
                             .headHash = asHash(s.integer(7)),
                             .tailLength = s.integer(8),
                             .tailHash = asHash(s.integer(9)),
                             .diskSize = s.integer(10),
                             .compression = s.text(11),
                             .scanned = s.integer(12),
                             .mtime = s.integer(13),
                             .callDate = s.text(14),
                             .callTime = s.text(15),
                             .caller = s.text(16),
                             .callSkipped = s.integer(17) != 0});
    }
    return out;
}

std::int64_t Database::saveSource(const Source& src) {
    Statement s(db_, src.id == 0
                         ? "INSERT INTO sources (kind, path, device, inode, offset, head_length, head_hash,"
                           " tail_length, tail_hash, disk_size, compression, scanned, mtime, call_date,"
                           " call_time, caller, call_skipped)"
                           " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"
                         : "UPDATE sources SET kind = ?1, path = ?2, device = ?3, inode = ?4, offset = ?5,"
                           " head_length = ?6, head_hash = ?7, tail_length = ?8, tail_hash = ?9,"
                           " disk_size = ?10, compression = ?11, scanned = ?12, mtime = ?13, call_date = ?14,"
                           " call_time = ?15, caller = ?16, call_skipped = ?17, gone = 0 WHERE id = ?18");
    s.bind(1, src.kind).bind(2, src.path);
    s.bind(3, static_cast<std::int64_t>(src.device)).bind(4, static_cast<std::int64_t>(src.inode));
    s.bind(5, src.offset).bind(6, src.headLength).bind(7, asStored(src.headHash));
    s.bind(8, src.tailLength).bind(9, asStored(src.tailHash));
    s.bind(10, src.diskSize).bind(11, src.compression).bind(12, src.scanned).bind(13, src.mtime);
    s.bind(14, src.callDate)
        .bind(15, src.callTime)
        .bind(16, src.caller)
        .bind(17, std::int64_t{src.callSkipped ? 1 : 0});
    if (src.id != 0) s.bind(18, src.id);
    s.run();
    return src.id != 0 ? src.id : sqlite3_last_insert_rowid(db_);
}

void Database::forgetSource(std::int64_t id) {
    Statement s(db_, "UPDATE sources SET gone = 1 WHERE id = ?1");
    s.bind(1, id);
    s.run();
}

std::optional<LogPath> Database::logPath(std::string_view kind, std::string_view path) {
    Statement s(db_,
                "SELECT newest_mtime, call_date, call_time, caller, call_skipped FROM log_paths"
                " WHERE kind = ?1 AND path = ?2");
    s.bind(1, kind).bind(2, path);
    if (!s.step()) return std::nullopt;
    LogPath p{.kind = std::string(kind), .path = std::string(path)};
    if (!s.isNull(0)) p.newestMtime = s.integer(0);
    p.callDate = s.text(1);
    p.callTime = s.text(2);
    p.caller = s.text(3);
    p.callSkipped = s.integer(4) != 0;
    return p;
}

void Database::saveLogPath(const LogPath& p) {
    Statement s(db_,
                "INSERT OR REPLACE INTO log_paths (kind, path, newest_mtime, call_date, call_time, caller,"
                " call_skipped) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    s.bind(1, p.kind).bind(2, p.path);
    if (p.newestMtime) s.bind(3, *p.newestMtime);
    else s.bindNull(3);
    s.bind(4, p.callDate).bind(5, p.callTime).bind(6, p.caller).bind(7, std::int64_t{p.callSkipped ? 1 : 0});
    s.run();
}

std::int64_t Database::insertRun(const Run& run) {
    Statement s(db_,
                "INSERT INTO runs (kind, started, finished, state, lines_read, transfers, downloads, uploads,"
                " files_added, master_path, pending_path, master_size, master_hash, read_size, read_hash,"
                " own_counts, published)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)");
    s.bind(1, run.kind).bind(2, run.started);
    if (run.finished.empty()) s.bindNull(3);
    else s.bind(3, run.finished);
    s.bind(4, toString(run.state));
    s.bind(5, run.linesRead).bind(6, run.transfers).bind(7, run.downloads).bind(8, run.uploads);
    s.bind(9, run.filesAdded);
    if (run.masterPath.empty()) {
        s.bindNull(10).bindNull(11).bindNull(12).bindNull(13);
    } else {
        s.bind(10, run.masterPath).bind(11, run.pendingPath).bind(12, run.masterSize);
        s.bind(13, asStored(run.masterHash));
    }
    if (run.hasRead) s.bind(14, run.readSize).bind(15, asStored(run.readHash));
    else s.bindNull(14).bindNull(15);
    if (run.hasOwnCounts) s.bindBlob(16, run.ownCounts);
    else s.bindNull(16);
    s.bind(17, std::int64_t{run.published ? 1 : 0});
    s.run();
    return sqlite3_last_insert_rowid(db_);
}

void Database::finishRun(std::int64_t runId, RunState state, std::string_view finished) {
    Statement s(db_, "UPDATE runs SET state = ?1, finished = ?2 WHERE id = ?3");
    s.bind(1, toString(state)).bind(2, finished).bind(3, runId);
    s.run();
}

std::vector<Run> Database::preparedRuns() {
    Statement s(db_,
                "SELECT id, kind, started, lines_read, transfers, downloads, uploads, files_added,"
                " master_path, pending_path, master_size, master_hash, read_size, read_hash, own_counts,"
                " published FROM runs WHERE state = 'prepared' ORDER BY id");
    std::vector<Run> out;
    while (s.step()) out.push_back(runOf(s, RunState::Prepared));
    return out;
}

Run Database::runOf(const Statement& s, RunState state) {
    return Run{.id = s.integer(0),
               .kind = s.text(1),
               .started = s.text(2),
               .finished = {},
               .state = state,
               .linesRead = s.integer(3),
               .transfers = s.integer(4),
               .downloads = s.integer(5),
               .uploads = s.integer(6),
               .filesAdded = s.integer(7),
               .masterPath = s.text(8),
               .pendingPath = s.text(9),
               .masterSize = s.integer(10),
               .masterHash = asHash(s.integer(11)),
               .hasRead = !s.isNull(12),
               .readSize = s.integer(12),
               .readHash = asHash(s.integer(13)),
               .ownCounts = s.blob(14),
               .hasOwnCounts = !s.isNull(14),
               .published = s.integer(15) != 0};
}

std::optional<Run> Database::lastMasterRecord() {
    Statement s(db_,
                "SELECT id, kind, started, lines_read, transfers, downloads, uploads, files_added,"
                " master_path, pending_path, master_size, master_hash, read_size, read_hash, own_counts,"
                " published FROM runs WHERE state = 'done' AND master_path IS NOT NULL ORDER BY id DESC LIMIT 1");
    if (!s.step()) return std::nullopt;
    return runOf(s, RunState::Done);
}

void Database::recordMaster(std::int64_t runId, const std::string& masterPath, std::int64_t size, std::uint64_t hash) {
    Statement s(db_, "UPDATE runs SET master_path = ?1, master_size = ?2, master_hash = ?3 WHERE id = ?4");
    s.bind(1, masterPath).bind(2, size).bind(3, asStored(hash)).bind(4, runId);
    s.run();
}

bool Database::hasUnpublishedRuns() {
    Statement s(db_, "SELECT 1 FROM runs WHERE published = 0 AND state = 'done' LIMIT 1");
    return s.step();
}

void Database::markPublished() { exec("UPDATE runs SET published = 1 WHERE published = 0 AND state = 'done'"); }

void Database::checkpoint() {
    // TRUNCATE waits (by the busy handler) for readers of the log and then empties it; with
    // synchronous=FULL the database file is flushed before the log is reset.
    Statement s(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
    if (s.step() && s.integer(0) != 0)
        throw StoreError{StoreError::Kind::Busy, path_ + ": a reader held the history past the wait"};
}

namespace {

// A read transaction from construction to destruction: the connection's snapshot is held, and
// no checkpoint writes into the database file meanwhile (a reader of a history whose log holds
// no frames reads the file itself, and a checkpoint waits for it).
class ReadTransaction {
public:
    explicit ReadTransaction(sqlite3* db) : db_(db) {
        const int rc = sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
        if (rc != SQLITE_OK) fail(db_, rc);
        try {
            // A deferred transaction takes its snapshot at its first read.
            Statement first(db_, "SELECT count(*) FROM sqlite_master");
            first.step();
        } catch (...) {
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    ~ReadTransaction() { sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
};

}  // namespace

void Database::copyTo(const std::string& path) {
    // With a log that holds no frames (none, or one emptied by the last checkpoint) the
    // database file is the whole history: it is copied as a file, in the kernel, under a read
    // transaction that keeps it as it is (korva is its one writer, under the master's lock).
    // Only a log with frames in it (a night cut short before its checkpoint) needs the pages
    // put together by SQLite's online backup below.
    {
        const ReadTransaction snapshot(db_);
        const char* file = sqlite3_db_filename(db_, "main");
        const std::optional<PathInfo> log = file != nullptr && *file != '\0' ? pathInfo(sqlite3_filename_wal(file))
                                                                             : std::nullopt;
        if (file != nullptr && *file != '\0' && (!log || log->size == 0)) {
            try {
                ReadAtFile& source = copySources_.emplace_front();
                if (const int err = source.openForReading(file); err != 0)
                    failFile(Module::TextFile, Op::OpenRead, file, err);
                source.copyToNewFile(path);
            } catch (const RunError& e) {
                const bool target = e.op() == Op::Create || e.op() == Op::Write || e.op() == Op::Close;
                throw StoreError{target ? StoreError::Kind::CannotWrite : StoreError::Kind::Io, e.detail()};
            }
            return;
        }
    }
    // SQLite's online backup: the pages copied as one read transaction, a consistent copy, and
    // faster than VACUUM INTO, which rebuilds every table and index.  Not flushed.
    // The copy is new, made exclusively, and without a journal: until it is renamed into place
    // it is no copy, and nothing is made beside it.
    sqlite3* copy = openNewFile(path, path);
    int rc = sqlite3_exec(copy, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_backup* backup = sqlite3_backup_init(copy, "main", db_, "main");
        if (backup == nullptr) {
            rc = sqlite3_errcode(copy);
        } else {
            rc = sqlite3_backup_step(backup, -1);
            const int finished = sqlite3_backup_finish(backup);
            rc = rc == SQLITE_DONE ? finished : rc;
        }
    }
    const std::string message = path + ": " + (copy != nullptr ? sqlite3_errmsg(copy) : sqlite3_errstr(rc));
    sqlite3_close(copy);
    if (rc != SQLITE_OK) throw StoreError{kindFor(rc), message};
}

Health probe(const std::string& path, std::string& why) {
    const std::optional<PathInfo> info = pathInfo(path);
    if (!info) return Health::Missing;
    // A FIFO, a socket or a device is never opened here (a read would wait for a writer): the
    // opening that follows refuses it.
    if (!info->regular) return Health::Sound;
    if (info->size == 0) return Health::Empty;
    // Nor is one whose -wal, -shm or -journal is not SQLite's own (a reader makes and writes the
    // -shm): the opening that follows removes or refuses them.
    try {
        guardSideFiles(path, false);
    } catch (const StoreError&) {
        return Health::Sound;
    }
    // Read as a snapshot reads it (see Database::openSnapshot): a reader makes no -wal or -shm.
    const std::string base = followLinks(path);
    const bool alone = nameKind(base + "-wal") == NameKind::Missing && nameKind(base + "-journal") == NameKind::Missing;
    sqlite3* db = nullptr;
    int rc = alone ? sqlite3_open_v2(immutableUri(path).c_str(), &db,
                                     SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI, nullptr)
                   : sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    Health health = Health::Sound;
    auto scalar = [&](const char* sql, std::int64_t& value) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            if (rc == SQLITE_ROW) {
                value = sqlite3_column_int64(stmt, 0);
                rc = SQLITE_OK;
            }
        }
        sqlite3_finalize(stmt);
        return rc == SQLITE_OK;
    };
    std::int64_t version = 0, tables = 0;
    if (rc == SQLITE_OK) sqlite3_busy_timeout(db, 60'000);
    if (rc != SQLITE_OK || !scalar("PRAGMA user_version", version) ||
        !scalar("SELECT count(*) FROM sqlite_master", tables)) {
        why = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        // Only what says the bytes are no database is damage; a refused open or a busy file
        // is left to the opening that follows, which names its cause.
        const int primary = rc & 0xff;
        health = primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT || primary == SQLITE_FORMAT ? Health::Damaged
                                                                                                   : Health::Sound;
    } else if (version == 0) {
        health = tables == 0 ? Health::Empty : Health::Foreign;
    } else if (version > kSchemaVersion) {
        health = Health::Newer;
    } else {
        // A history that records no run holds no position in any log: taken as it is, it would
        // read every log from its start and count it into the master again.  A night cut short
        // before its first commit leaves one (a new history on a board where korva has run is
        // made at once); a history put back by restore holds the restore's run.
        std::int64_t runs = 0;
        if (scalar("SELECT EXISTS (SELECT 1 FROM runs)", runs) && runs == 0) health = Health::Empty;
    }
    sqlite3_close(db);
    return health;
}

bool holdsRuns(const std::string& path) {
    sqlite3* db = nullptr;
    bool holds = true;
    // A dated copy is whole in its file and never changes: read as immutable, with no -wal or
    // -shm made (or opened) beside it.
    if (sqlite3_open_v2(immutableUri(path).c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_URI,
                        nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT EXISTS (SELECT 1 FROM runs)", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            holds = sqlite3_column_int(s, 0) != 0;
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return holds;
}

void Database::addSourceRead(std::int64_t runId, const SourceRead& read) {
    Statement s(db_,
                "INSERT INTO run_sources (run_id, source_id, from_offset, to_offset, lines, transfers, skipped)"
                " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                " ON CONFLICT (run_id, source_id) DO UPDATE SET to_offset = excluded.to_offset,"
                " lines = lines + excluded.lines, transfers = transfers + excluded.transfers,"
                " skipped = skipped + excluded.skipped");
    s.bind(1, runId).bind(2, read.sourceId).bind(3, read.fromOffset).bind(4, read.toOffset);
    s.bind(5, read.lines).bind(6, read.transfers).bind(7, read.skipped);
    s.run();
}

namespace {

// YYYYMMDD as YYYY-MM-DD.
std::string_view dayText(std::uint32_t v, std::array<char, 10>& out) {
    out = {'0', '0', '0', '0', '-', '0', '0', '-', '0', '0'};
    for (const int at : {9, 8, 6, 5, 3, 2, 1, 0}) {
        out[static_cast<std::size_t>(at)] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return {out.data(), out.size()};
}

// YYYY-MM-DD as YYYYMMDD (what is not a digit counts as 0).
std::uint32_t dayNumber(std::string_view text) {
    std::uint32_t v = 0;
    for (const char c : text)
        if (c != '-') v = v * 10 + (c >= '0' && c <= '9' ? static_cast<std::uint32_t>(c - '0') : 0);
    return v;
}

// Whether `b` comes after `a` in the history's key order.
bool after(const DayRow& a, const DayRow& b) {
    const int byName = std::memcmp(a.name.data(), b.name.data(), a.name.size());
    if (byName != 0) return byName < 0;
    if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
    return a.day < b.day;
}

// The night's bytes per file and day for file_bytes, whose key is (day, file_id), not the
// files' order the rows come in.  The rows are gathered in a bounded buffer; a full buffer goes,
// sorted by that key, to a scratch file beside the history, and at the end the sorted runs are
// merged so that the table is written in one pass in key order, many rows a statement: rows
// written in several passes, each over every day, would split the pages the passes before them
// filled.  Days without bytes are left out.
class FileBytesWriter {
public:
    FileBytesWriter(Database& db, std::string scratchDirectory) : db_(db), runs_(std::move(scratchDirectory)) {}
    void add(std::int64_t fileId, std::uint32_t day, std::int64_t bytes) {
        if (bytes == 0) return;
        if (fileId <= 0 || fileId > std::int64_t{UINT32_MAX})
            throw StoreError{StoreError::Kind::Damaged,
                             db_.path() + ": a file's id (" + std::to_string(fileId) + ") is out of korva's range"};
        if (rows_.empty()) rows_.reserve(kRows);
        const auto id = static_cast<std::uint32_t>(fileId);
        if (!rows_.empty() && id < rows_.back().fileId) byFile_ = false;
        rows_.push_back({.day = day, .fileId = id, .bytes = bytes});
        if (rows_.size() == kRows) spill();
    }
    // Writes every row gathered.
    void flush() {
        if (rows_.empty() && runs_.empty()) return;
        sortRows();
        runs_.keep(rows_);
        RowWriter out(db_, "file_bytes", "file_id, day, bytes", 3,
                      "ON CONFLICT (day, file_id) DO UPDATE SET bytes = bytes + excluded.bytes");
        std::array<char, 10> text{};
        const auto same = [](const Row& a, const Row& b) { return a.day == b.day && a.fileId == b.fileId; };
        const auto add = [](Row& into, const Row& from) { into.bytes += from.bytes; };
        for (Row r; scratch([&] { return runs_.next(r, before, same, add); }, StoreError::Kind::Io);)
            out.integer(r.fileId).text(dayText(r.day, text)).integer(r.bytes).endRow();
        out.finish();
        rows_.clear();
        runs_.clear();
    }

private:
    static constexpr std::size_t kRows = std::size_t{1} << 17;  // 2 MiB, and as much to sort them
    struct Row {
        std::uint32_t day = 0;
        std::uint32_t fileId = 0;
        std::int64_t bytes = 0;
    };
    static bool before(const Row& a, const Row& b) { return a.day != b.day ? a.day < b.day : a.fileId < b.fileId; }
    // What the scratch file's step returns; its failure as the store's error of `kind`.
    template <typename Step>
    static auto scratch(Step step, StoreError::Kind kind) -> decltype(step()) {
        try {
            return step();
        } catch (const RunError& e) {
            throw StoreError{kind, e.detail()};
        }
    }
    // Rows that came in the files' order (a tally's rows, by name, on a history whose ids follow
    // the names, as a new one's do) need only be ordered by day, keeping that order: one
    // counting pass.  Others are sorted.
    void sortRows() {
        if (!byFile_) {
            std::sort(rows_.begin(), rows_.end(), before);
        } else if (!rows_.empty()) {
            // A day as a number that orders as the days do, with few gaps (YYYYMMDD has many).
            const auto key = [](std::uint32_t day) { return (day / 10000 * 12 + day / 100 % 100) * 31 + day % 100; };
            std::uint32_t low = UINT32_MAX, high = 0;
            for (const Row& r : rows_) {
                low = std::min(low, key(r.day));
                high = std::max(high, key(r.day));
            }
            std::vector<std::uint32_t> at(std::size_t{high - low} + 2);
            for (const Row& r : rows_) ++at[key(r.day) - low + 1];
            for (std::size_t k = 1; k < at.size(); ++k) at[k] += at[k - 1];
            sorted_.resize(rows_.size());
            for (const Row& r : rows_) sorted_[at[key(r.day) - low]++] = r;
            rows_.swap(sorted_);
        }
        byFile_ = true;
    }
    void spill() {
        sortRows();
        scratch([&] { runs_.spill(rows_); }, StoreError::Kind::CannotWrite);
        rows_.clear();
    }

    Database& db_;
    std::vector<Row> rows_, sorted_;
    bool byFile_ = true;  // the rows gathered came in the files' order
    SortedRuns<Row> runs_;
};

// The rows of a plain array of counts.
class CountRows : public DayRowSource {
public:
    explicit CountRows(std::span<const DayCount> counts) : counts_(counts) {}
    const DayRow* next() override {
        for (; at_ < counts_.size(); ++at_) {
            const DayCount& c = counts_[at_];
            row_ = {};
            row_.nameLength = static_cast<std::uint8_t>(std::min(c.name.size(), row_.name.size()));
            std::memcpy(row_.name.data(), c.name.data(), row_.nameLength);
            row_.day = dayNumber(c.day);
            row_.downloads = static_cast<std::uint32_t>(c.downloads);
            row_.uploads = static_cast<std::uint32_t>(c.uploads);
            ++at_;
            return &row_;
        }
        return nullptr;
    }

private:
    std::span<const DayCount> counts_;
    std::size_t at_ = 0;
    DayRow row_;
};

}  // namespace

void Database::addCounts(std::span<const DayCount> counts) {
    CountRows rows(counts);
    addDayRows(rows);
}

std::int64_t Database::addDayRows(DayRowSource& rows) {
    std::int64_t n = 0;
    std::array<char, 10> day{};
    const DayRow* row = rows.next();
    if (row == nullptr) return 0;
    FileBytesWriter bytes(*this, directoryOf(path_));
    if (building_) {
        Statement empty(db_, "SELECT NOT EXISTS (SELECT 1 FROM files)");
        const bool appending = empty.step() && empty.integer(0) != 0;
        if (appending) {
            // A new history: each name's file and days appended in key order, many rows a
            // statement, with no lookup.  A row out of order (not from a tally) ends this, and
            // it and the rest are added as to a stored history.
            RowWriter files(*this, "files", "id, name", 2);
            RowWriter daily(*this, "daily", "file_id, day, downloads, uploads", 4);
            DayRow last;
            std::int64_t id = 0;
            for (; row != nullptr; row = rows.next(), ++n) {
                if (id != 0 && !after(last, *row)) break;
                if (id == 0 || last.nameView() != row->nameView()) {
                    id = nextFileId_++;
                    files.integer(id).blob(row->nameView()).endRow();
                }
                daily.integer(id).text(dayText(row->day, day)).integer(row->downloads).integer(row->uploads).endRow();
                bytes.add(id, row->day, row->bytes);
                last = *row;
            }
            files.finish();
            daily.finish();
            if (row == nullptr) {
                bytes.flush();
                return n;
            }
        }
    }
    Statement file(db_, "INSERT INTO files (name) VALUES (?1) ON CONFLICT (name) DO NOTHING");
    Statement fileId(db_, "SELECT id FROM files WHERE name = ?1");
    RowWriter daily(*this, "daily", "file_id, day, downloads, uploads", 4,
                    "ON CONFLICT (file_id, day) DO UPDATE SET downloads = downloads + excluded.downloads,"
                    " uploads = uploads + excluded.uploads");
    // The rows come in name order, most often several days of a name in a row: its id is
    // looked up once for them.
    std::int64_t id = 0;
    std::array<char, 12> idName{};
    std::uint8_t idLength = 0;
    for (; row != nullptr; row = rows.next(), ++n) {
        if (id == 0 || std::string_view(idName.data(), idLength) != row->nameView()) {
            file.bindBlob(1, row->nameView());
            file.run();
            fileId.bindBlob(1, row->nameView());
            if (!fileId.step()) fail(db_, SQLITE_INTERNAL, "file name not stored");
            id = fileId.integer(0);
            fileId.reset();
            idName = row->name;
            idLength = row->nameLength;
        }
        daily.integer(id).text(dayText(row->day, day)).integer(row->downloads).integer(row->uploads).endRow();
        bytes.add(id, row->day, row->bytes);
    }
    daily.finish();
    bytes.flush();
    return n;
}

// ---- RowWriter ------------------------------------------------------------------------------

RowWriter::RowWriter(Database& db, std::string_view table, std::string_view columns, int count, std::string_view tail,
                     int rowsPerStatement)
    : db_(db),
      head_("INSERT OR FAIL INTO " + std::string(table) + " (" + std::string(columns) + ") VALUES "),
      tail_(tail),
      count_(static_cast<std::size_t>(count)),
      rowsPerStatement_(static_cast<std::size_t>(rowsPerStatement)) {
    values_.reserve(count_ * rowsPerStatement_);
    bytes_.reserve(rowsPerStatement_ * 32);
}

RowWriter::~RowWriter() = default;

std::string RowWriter::sqlFor(std::size_t rows) const {
    std::string row = "(";
    for (std::size_t c = 0; c < count_; ++c) row += c == 0 ? "?" : ",?";
    row += ")";
    std::string sql = head_;
    for (std::size_t r = 0; r < rows; ++r) sql += (r == 0 ? "" : ",") + row;
    if (!tail_.empty()) sql += " " + tail_;
    return sql;
}

void RowWriter::add(Value v, std::string_view bytes) {
    if (v.type != Value::Type::Integer) {
        v.at = static_cast<std::uint32_t>(bytes_.size());
        v.length = static_cast<std::uint32_t>(bytes.size());
        bytes_.append(bytes);
    }
    values_.push_back(v);
}

RowWriter& RowWriter::integer(std::int64_t v) {
    add({.type = Value::Type::Integer, .integer = v}, {});
    return *this;
}

RowWriter& RowWriter::text(std::string_view v) {
    add({.type = Value::Type::Text}, v);
    return *this;
}

RowWriter& RowWriter::blob(std::string_view v) {
    add({.type = Value::Type::Blob}, v);
    return *this;
}

void RowWriter::endRow() {
    if (values_.size() < count_ * rowsPerStatement_) return;
    if (!full_) full_.emplace(db_.handle(), sqlFor(rowsPerStatement_));
    write(*full_, rowsPerStatement_);
}

void RowWriter::finish() {
    if (values_.empty()) return;
    Statement rest(db_.handle(), sqlFor(values_.size() / count_));
    write(rest, values_.size() / count_);
}

void RowWriter::write(Statement& statement, std::size_t rows) {
    const std::string_view bytes = bytes_;
    for (std::size_t i = 0; i < rows * count_; ++i) {
        const Value& v = values_[i];
        const int index = static_cast<int>(i + 1);
        switch (v.type) {
            case Value::Type::Integer:
                statement.bind(index, v.integer);
                break;
            // bytes_ holds them until the statement has run.
            case Value::Type::Text:
                statement.bindHeld(index, bytes.substr(v.at, v.length));
                break;
            case Value::Type::Blob:
                statement.bindHeldBlob(index, bytes.substr(v.at, v.length));
                break;
        }
    }
    statement.run();
    values_.clear();
    bytes_.clear();
}

std::int64_t Database::fileIdOf(const std::string& name) {
    Statement file(db_, "INSERT INTO files (name) VALUES (?1) ON CONFLICT (name) DO NOTHING");
    file.bindBlob(1, name);
    file.run();
    Statement fileId(db_, "SELECT id FROM files WHERE name = ?1");
    fileId.bindBlob(1, name);
    if (!fileId.step()) fail(db_, SQLITE_INTERNAL, "file name not stored");
    return fileId.integer(0);
}

void Database::addFileBytes(std::span<const DayCount> counts) {
    Statement fileId(db_, "SELECT id FROM files WHERE name = ?1");
    Statement add(db_,
                  "INSERT INTO file_bytes (file_id, day, bytes) VALUES (?1, ?2, ?3)"
                  " ON CONFLICT (day, file_id) DO UPDATE SET bytes = bytes + excluded.bytes");
    std::int64_t id = 0;
    const std::string* idName = nullptr;
    for (const DayCount& c : counts) {
        if (c.bytes == 0) continue;
        if (idName == nullptr || *idName != c.name) {
            // addCounts has stored every name of the night.
            fileId.bindBlob(1, c.name);
            id = fileId.step() ? fileId.integer(0) : fileIdOf(c.name);
            fileId.reset();
            idName = &c.name;
        }
        add.bind(1, id).bind(2, c.day).bind(3, c.bytes);
        add.run();
    }
}

void Database::addActivity(const Activity& activity) {
    Statement caller(db_, "INSERT INTO callers (name) VALUES (?1) ON CONFLICT (name) DO NOTHING");
    Statement callerId(db_, "SELECT id FROM callers WHERE name = ?1");
    // Many rows a statement, each table's upsert as it was.
    RowWriter day(*this, "caller_daily", "caller_id, day, source, downloads, uploads, bytes_down, bytes_up, calls", 8,
                  "ON CONFLICT (day, source, caller_id) DO UPDATE SET"
                  " downloads = downloads + excluded.downloads, uploads = uploads + excluded.uploads,"
                  " bytes_down = bytes_down + excluded.bytes_down, bytes_up = bytes_up + excluded.bytes_up,"
                  " calls = calls + excluded.calls");
    std::int64_t id = 0;
    const std::string* idName = nullptr;
    for (const CallerDay& c : activity.callers) {
        if (idName == nullptr || *idName != c.caller) {
            caller.bindBlob(1, c.caller);
            caller.run();
            callerId.bindBlob(1, c.caller);
            if (!callerId.step()) fail(db_, SQLITE_INTERNAL, "caller not stored");
            id = callerId.integer(0);
            callerId.reset();
            idName = &c.caller;
        }
        day.integer(id).text(c.day).text(c.source).integer(c.downloads).integer(c.uploads);
        day.integer(c.bytesDown).integer(c.bytesUp).integer(c.calls).endRow();
    }
    day.finish();
    RowWriter source(*this, "source_daily", "day, source, transfers, aborted, bytes, calls", 6,
                     "ON CONFLICT (day, source) DO UPDATE SET"
                     " transfers = transfers + excluded.transfers, aborted = aborted + excluded.aborted,"
                     " bytes = bytes + excluded.bytes, calls = calls + excluded.calls");
    for (const SourceDay& d : activity.sources) {
        source.text(d.day).text(d.source).integer(d.transfers).integer(d.aborted).integer(d.bytes);
        source.integer(d.calls).endRow();
    }
    source.finish();
    RowWriter hour(*this, "hourly", "day, hour, calls, transfers", 4,
                   "ON CONFLICT (day, hour) DO UPDATE SET calls = calls + excluded.calls,"
                   " transfers = transfers + excluded.transfers");
    for (const HourCount& h : activity.hours)
        hour.text(h.day).integer(h.hour).integer(h.calls).integer(h.transfers).endRow();
    hour.finish();
}

void Database::addLongNames(std::span<const LongName> names) {
    if (names.empty()) return;
    Statement file(db_, "INSERT INTO files (name) VALUES (?1) ON CONFLICT (name) DO NOTHING");
    Statement fileId(db_, "SELECT id FROM files WHERE name = ?1");
    Statement add(db_, "INSERT INTO long_names (file_id, name) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    for (const LongName& n : names) {
        file.bindBlob(1, n.key);
        file.run();
        fileId.bindBlob(1, n.key);
        if (!fileId.step()) fail(db_, SQLITE_INTERNAL, "file name not stored");
        const std::int64_t id = fileId.integer(0);
        fileId.reset();
        add.bind(1, id).bindBlob(2, n.name);
        add.run();
    }
}

std::vector<Database::FileTotal> Database::fileTotals() {
    Statement s(db_,
                "SELECT f.name, SUM(d.downloads), SUM(d.uploads) FROM files f JOIN daily d ON d.file_id = f.id"
                " GROUP BY f.id ORDER BY f.name");
    std::vector<FileTotal> out;
    while (s.step()) out.push_back({.name = s.blob(0), .downloads = s.integer(1), .uploads = s.integer(2)});
    return out;
}

}  // namespace korva::history
