// The floor of the history's writing: a plain program of ours that writes given rows of every
// table into a new SQLite file as fast as SQLite lets it, with the settings korva builds a new
// history with: no journal, no waiting for the disk, 64 rows a statement in key order, then WAL,
// the file flushed and renamed into place and its directory flushed.
//
//   history_floor ROWS OUT
//
// ROWS is a dump of a history (korva_bench writes it from korva's own): its schema version, its
// schema's statements, and per table its name, columns and rows in key order, values tagged
//   0 NULL | 1 int64 | 2 text (u32 length, bytes) | 3 blob (u32 length, bytes), all little-endian.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "history_floor: %s\n", what.c_str());
    std::exit(1);
}

std::string readAll(const char* path) {
    const int fd = open(path, O_RDONLY);
    if (fd < 0) die(std::string("cannot open ") + path);
    struct stat st {};
    fstat(fd, &st);
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = read(fd, bytes.data() + have, bytes.size() - have);
        if (got <= 0) die("cannot read the rows");
        have += static_cast<std::size_t>(got);
    }
    close(fd);
    return bytes;
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}
    template <typename T>
    T number() {
        T v{};
        std::memcpy(&v, take(sizeof v).data(), sizeof v);
        return v;
    }
    std::string_view bytes() { return take(number<std::uint32_t>()); }

private:
    std::string_view take(std::size_t n) {
        if (at_ + n > bytes_.size()) die("the rows end early");
        const std::string_view v = bytes_.substr(at_, n);
        at_ += n;
        return v;
    }
    std::string_view bytes_;
    std::size_t at_ = 0;
};

void exec(sqlite3* db, const std::string& sql) {
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
}

sqlite3_stmt* insertOf(sqlite3* db, std::string_view table, std::uint32_t columns, std::size_t rows) {
    std::string row = "(";
    for (std::uint32_t c = 0; c < columns; ++c) row += c == 0 ? "?" : ",?";
    row += ")";
    std::string sql = "INSERT INTO " + std::string(table) + " VALUES ";
    for (std::size_t r = 0; r < rows; ++r) sql += (r == 0 ? "" : ",") + row;
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) != SQLITE_OK) die(sqlite3_errmsg(db));
    return s;
}

void step(sqlite3* db, sqlite3_stmt* s) {
    if (sqlite3_step(s) != SQLITE_DONE) die(sqlite3_errmsg(db));
    sqlite3_reset(s);
}

void syncPath(const std::string& path, int flags) {
    const int fd = open(path.c_str(), flags);
    if (fd < 0 || fsync(fd) != 0) die("cannot flush " + path);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    constexpr std::size_t kRows = 64;
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_floor ROWS OUT\n");
        return 2;
    }
    const std::string dump = readAll(argv[1]);
    const std::string out = argv[2], temporary = out + ".new";
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) unlink((temporary + suffix).c_str());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(temporary.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK)
        die("cannot create " + temporary);
    exec(db, "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA foreign_keys=OFF; PRAGMA cache_size=-16384");
    Reader in(dump);
    const auto version = in.number<std::uint32_t>();
    std::string schema = "BEGIN;";
    for (auto n = in.number<std::uint32_t>(); n > 0; --n) schema += std::string(in.bytes()) + ";";
    exec(db, schema + "PRAGMA user_version=" + std::to_string(version));
    for (auto tables = in.number<std::uint32_t>(); tables > 0; --tables) {
        const std::string_view name = in.bytes();
        const auto columns = in.number<std::uint32_t>();
        auto rows = in.number<std::uint64_t>();
        sqlite3_stmt* full = rows >= kRows ? insertOf(db, name, columns, kRows) : nullptr;
        while (rows > 0) {
            const std::size_t batch = rows >= kRows ? kRows : static_cast<std::size_t>(rows);
            sqlite3_stmt* s = batch == kRows ? full : insertOf(db, name, columns, batch);
            for (std::size_t i = 0; i < batch * columns; ++i) {
                const int index = static_cast<int>(i + 1);
                switch (in.number<std::uint8_t>()) {
                    case 0:
                        sqlite3_bind_null(s, index);
                        break;
                    case 1:
                        sqlite3_bind_int64(s, index, in.number<std::int64_t>());
                        break;
                    case 2: {
                        const std::string_view v = in.bytes();
                        sqlite3_bind_text(s, index, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
                        break;
                    }
                    default: {
                        const std::string_view v = in.bytes();
                        sqlite3_bind_blob(s, index, v.empty() ? "" : v.data(), static_cast<int>(v.size()),
                                          SQLITE_STATIC);
                        break;
                    }
                }
            }
            step(db, s);
            if (s != full) sqlite3_finalize(s);
            rows -= batch;
        }
        sqlite3_finalize(full);
    }
    exec(db, "COMMIT; PRAGMA journal_mode=WAL");
    if (sqlite3_close(db) != SQLITE_OK) die("cannot close " + temporary);
    syncPath(temporary, O_RDONLY);
    if (rename(temporary.c_str(), out.c_str()) != 0) die("cannot rename " + temporary);
    const std::size_t slash = out.rfind('/');
    syncPath(slash == std::string::npos ? "." : out.substr(0, slash + 1), O_RDONLY | O_DIRECTORY);
    return 0;
}
