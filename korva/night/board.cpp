#include "korva/night/board.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/master.hpp"
#include "korva/night/status.hpp"
#include "platform/console.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

constexpr const char* kConfigName = "korva.cfg";

// Long enough for any path the system accepts; korva.cfg's paths are used whole.
constexpr std::size_t kPathCapacity = 4096;

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string Board::defaultDatabasePath() const { return joinPath(directory, "korva.db"); }

std::string Board::backupDirectory() const { return joinPath(directory, "backups"); }

Board readBoard() {
    if (::access(kConfigName, R_OK) != 0) throw Failure{kNoInput, std::string(kConfigName) + ": " + std::strerror(errno)};
    Board board;
    // The programs' reader, given a console nobody sees: korva shows no screen.
    MemoryConsole unseen;
    try {
        readConfig(unseen, board.config, kPathCapacity);
    } catch (const RunError& e) {
        throw Failure{kDataError, e.detail().empty() ? std::string(kConfigName) + " line 5: not a number" : e.detail()};
    }
    if (!board.config.configFound) throw Failure{kNoInput, std::string(kConfigName) + ": cannot be read"};
    board.config.bbsTitle = board.config.bbsTitle.substr(0, std::min(board.config.bbsTitle.size(), kBulletinConfigCapacity));
    board.masterPath = board.config.masterPath.empty() ? kDefaultMasterName : board.config.masterPath;
    const auto slash = board.masterPath.rfind('/');
    board.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : board.masterPath.substr(0, slash);
    return board;
}

}  // namespace korva::cli
