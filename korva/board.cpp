/*
 * Works out where a board's files lie from korva.cfg in the current directory. readBoard settles
 * the master file's path and takes the directory from it; the database and backup paths are then
 * derived from that directory on request.
 */
#include "korva/board.hpp"

#include <cerrno>
#include <cstring>

#include "common/master.hpp"
#include "korva/status.hpp"
#include "platform/error.hpp"

namespace korva::cli {

namespace {

// Long enough for any path the system accepts; korva.cfg's paths are used whole.
constexpr std::size_t kPathCapacity = 4096;

// `dir` must not be empty, since back() is called on it. "." adds no prefix, and "/" gives
// "/korva.db" without a doubled slash.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir == ".") return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

}  // namespace

std::string Board::defaultDatabasePath() const { return joinPath(directory, "korva.db"); }

std::string Board::backupDirectory() const { return joinPath(directory, "backups"); }

Board readBoard() {
    std::optional<Config> config;
    try {
        config = readConfigFile("korva.cfg", kPathCapacity);
    } catch (const RunError&) {
        throw Failure{kDataError, "korva.cfg line 5: the download threshold is not a number"};
    }
    if (!config) throw Failure{kNoInput, std::string("korva.cfg: ") + std::strerror(errno)};
    Board board;
    board.config = *config;
    board.config.bbsTitle = board.config.bbsTitle.substr(0, kBulletinConfigCapacity);
    board.masterPath = config->masterPath.empty() ? kDefaultMasterName : config->masterPath;
    const auto slash = board.masterPath.rfind('/');
    // "/srv/bbs/M" gives "/srv/bbs", "M" gives ".", and "/M" keeps "/" because cutting at slash 0
    // would leave an empty directory.
    board.directory = slash == std::string::npos ? "." : slash == 0 ? "/" : board.masterPath.substr(0, slash);
    return board;
}

}  // namespace korva::cli
