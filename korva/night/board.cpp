/*
 * Turns korva.cfg into a Board and derives the paths of the files beside the master. readBoard
 * fills the config, then masterPath, then directory, since each step rests on the one before. The
 * path members append a name to directory, so they need a Board whose directory is set.
 */
#include "korva/night/board.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/master.hpp"
#include "korva/night/status.hpp"
#include "platform/durable.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

constexpr const char* kConfigName = "korva.cfg";

// Long enough for any path the system accepts; korva.cfg's paths are used whole.
constexpr std::size_t kPathCapacity = 4096;

// dir must not be empty, since its last character is read. With "korva.db", "." gives the bare
// name, "/" gives "/korva.db" and "/bbs" gives "/bbs/korva.db".
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string Board::defaultDatabasePath() const { return joinPath(directory, "korva.db"); }

std::string Board::backupDirectory() const { return joinPath(directory, "backups"); }

std::string Board::runLogPath() const { return joinPath(directory, "korva.log"); }

Board readBoard() {
    // Asked before the reader runs, so that the message can carry the system's reason.
    if (const int error = unreadableBecause(kConfigName); error != 0)
        throw Failure{kNoInput, std::string(kConfigName) + ": " + std::strerror(error)};
    Board board;
    // The programs' reader: a missing file is said by korva's own message below.
    try {
        readConfig(board.config, kPathCapacity);
    } catch (const RunError& e) {
        throw Failure{kDataError, e.detail().empty() ? std::string(kConfigName) + " line 5: not a number" : e.detail()};
    }
    if (!board.config.configFound) throw Failure{kNoInput, std::string(kConfigName) + ": cannot be read"};
    board.config.bbsTitle = board.config.bbsTitle.substr(
        0, std::min(board.config.bbsTitle.size(), kBulletinConfigCapacity));
    board.masterPath = board.config.masterPath.empty() ? kDefaultMasterName : board.config.masterPath;
    const auto slash = board.masterPath.rfind('/');
    // "/bbs/dlmast.mas" gives "/bbs" and "/dlmast.mas" gives "/"; without the case for 0 the
    // latter would leave an empty directory, which joinPath cannot take.
    board.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : board.masterPath.substr(0, slash);
    return board;
}

}  // namespace korva::cli
