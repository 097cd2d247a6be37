/*
 * Keeps output paths chosen by the operator off the files korva depends on. boardFiles lists those
 * files, and refuseBoardFileAsOutput compares the output with each of them and then with the
 * backups directory, throwing on the first match. It has to be called before the output is opened,
 * or the file may already be cut short.
 */
#include "korva/night/board_guard.hpp"

#include "common/master.hpp"
#include "korva/night/board_files.hpp"
#include "korva/night/status.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

std::vector<std::string> boardFiles(const Board& board, const std::string& historyPath) {
    const std::string target = masterTarget(board);
    // The master is listed both as configured and with its links resolved. The lock's name comes
    // from the configured path, the pending file's from the resolved one.
    std::vector<std::string> files{
        board.masterPath,    target,           masterLockPath(board.masterPath), pendingMasterPath(target),
        kBulletinBackupName, kReportBackupName};
    for (const char* suffix : {"", "-wal", "-shm", "-journal", ".new"}) files.push_back(historyPath + suffix);
    return files;
}

void refuseBoardFileAsOutput(const Board& board, const std::string& historyPath, const std::string& path,
                             std::string_view what) {
    if (path.empty()) return;
    for (const std::string& file : boardFiles(board, historyPath)) {
        if (sameFile(path, file)) {
            throw Failure{kCannotCreate, std::string(what) + " " + path + " is " + file +
                                             ", a file korva keeps on the board; nothing was changed"};
        }
    }
    // Links are resolved before the directory is taken, so a link elsewhere that points into
    // backups is caught too.
    if (sameFile(directoryOf(followLinks(path)), board.backupDirectory())) {
        throw Failure{kCannotCreate, std::string(what) + " " + path + " lies in " + board.backupDirectory() +
                                         ", where korva keeps the master's copies; nothing was changed"};
    }
}

}  // namespace korva::cli
