// Follows a log through nights and rotations drawn by the fuzzer and checks that every line
// written is counted exactly once, as one reading of everything written would count it.
//
// The input is a program: each byte an operation (write some lines, maybe ending in the middle
// of one; a night; a rotation by renaming, by copying and truncating, or with the rotated file
// compressed), its arguments in the bytes after it.  The log is an xferlog whose every line is
// a transfer of a file named by the line's number; the nights run korva's reading of the log
// and its rotated files into an in-memory history, and the download list of each night names
// the lines it counted.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "korva/night/messages.hpp"
#include "korva/night/night.hpp"
#include "korva/night/run_steps.hpp"
#include "korva/store/history.hpp"
#include "platform/clock.hpp"

namespace fs = std::filesystem;

namespace {

std::string line(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "L%07d", n);
    return std::string("Mon Dec 21 22:10:05 2026 1 host 1 /pub/") + name + " b _ o r u ftp 0 * c\n";
}

void append(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) __builtin_trap();
    ::close(fd);
}

std::string slurp(const std::string& path) {
    std::string out;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) out.append(buffer, n);
        std::fclose(f);
    }
    return out;
}

// Each file change gets its own time, a second after the last, as a board's days would.
struct Clockwork {
    std::int64_t seconds = 1'700'000'000;
    void stamp(const std::string& path) {
        const timespec times[2] = {{seconds, 0}, {seconds, 0}};
        ++seconds;
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
};

class Board {
public:
    Board() {
        char dir[] = "/tmp/fuzz-follow-XXXXXX";
        if (::mkdtemp(dir) == nullptr) __builtin_trap();
        dir_ = dir;
        log_ = dir_ + "/xferlog";
        // korva's first night on the board, before its log was written.
        night();
    }
    ~Board() { fs::remove_all(dir_); }

    void write(int lines, bool cutLast) {
        std::string bytes = pending_;
        pending_.clear();
        for (int i = 0; i < lines; ++i) bytes += line(next_++);
        if (cutLast && !bytes.empty()) {
            // The writer stops in the middle of its last line: the rest comes later.
            const std::size_t keep = bytes.size() - 1 - static_cast<std::size_t>(next_ % 40);
            pending_ = bytes.substr(keep);
            bytes.resize(keep);
        }
        append(log_, bytes);
        clock_.stamp(log_);
    }

    // Rotations happen between whole lines.
    void rotate(int style) {
        write(0, false);
        if (!fs::exists(log_)) return;
        for (int k = rotations_; k >= 1; --k) {
            for (const char* ext : {"", ".gz"}) {
                const std::string from = log_ + "." + std::to_string(k) + ext;
                if (fs::exists(from)) fs::rename(from, log_ + "." + std::to_string(k + 1) + ext);
            }
        }
        ++rotations_;
        const std::string first = log_ + ".1";
        if (style == 1) {
            // copytruncate: a copy with the log's time, the log emptied in place.
            fs::copy_file(log_, first);
            clock_.stamp(first);
            ::truncate(log_.c_str(), 0);
            clock_.stamp(log_);
        } else {
            fs::rename(log_, first);
        }
        if (style == 2) {
            // compress: the rotated file replaced by its gzip, with its time.
            struct stat st {};
            ::stat(first.c_str(), &st);
            const std::string bytes = slurp(first);
            gzFile gz = gzopen((first + ".gz").c_str(), "wb");
            if (gz == nullptr) __builtin_trap();
            if (!bytes.empty()) gzwrite(gz, bytes.data(), static_cast<unsigned>(bytes.size()));
            gzclose(gz);
            fs::remove(first);
            const timespec times[2] = {st.st_mtim, st.st_mtim};
            ::utimensat(AT_FDCWD, (first + ".gz").c_str(), times, 0);
        }
    }

    // A night: the log and its rotated files read from where the last night stopped.
    void night() {
        const fs::path back = fs::current_path();
        fs::current_path(dir_);
        korva::SystemClock clock;
        std::ostringstream err;
        korva::cli::Messages messages(err, false, clock);
        korva::cli::Night n("2026-12-22");
        n.writeListTo("list.txt");
        std::vector<korva::cli::LogSpec> logs{{korva::cli::kXferlogKind, "xferlog"}};
        try {
            n.readLogs(logs, db_, messages);
            n.finishList();
            korva::history::Database::Transaction t(db_);
            korva::cli::saveSources(db_, db_.insertRun({.kind = "nightly", .started = "now"}), n);
            t.commit();
        } catch (...) {
            __builtin_trap();
        }
        const std::string list = slurp("list.txt");
        for (std::size_t at = 0; at + 66 <= list.size(); at += 66)
            ++counted_[list.substr(at + 24, 8)];  // "(D),u ,MM-DD-YYYY,HH:MM," then the name
        fs::remove("list.txt");
        fs::current_path(back);
    }

    void check() {
        write(0, false);
        night();
        for (int i = 0; i < next_; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "L%07d", i);
            const auto at = counted_.find(name);
            if (at == counted_.end() || at->second != 1) __builtin_trap();
        }
        if (static_cast<int>(counted_.size()) != next_) __builtin_trap();
    }

private:
    std::string dir_, log_, pending_;
    int next_ = 0, rotations_ = 0;
    Clockwork clock_;
    std::map<std::string, int> counted_;
    korva::history::Database db_{":memory:", korva::history::Database::Mode::CreateIfMissing};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 64) return 0;  // a few dozen operations are plenty
    Board board;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t op = data[i] % 8;
        const std::uint8_t arg = i + 1 < size ? data[i + 1] : 0;
        switch (op) {
            case 0:
            case 1:
            case 2:
                board.write(arg % 7, op == 2);
                ++i;
                break;
            case 3:
            case 4:
                board.night();
                break;
            default:
                board.rotate(op - 5);
        }
    }
    board.check();
    return 0;
}
