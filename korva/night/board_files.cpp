#include "korva/night/board_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "platform/durable.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

namespace {

constexpr std::string_view kBackupPrefix = "dlmast-";
constexpr std::string_view kBackupSuffix = ".mas";

bool isDatedBackup(const std::string& name) {
    // dlmast-YYYYMMDD-HHMMSS.mas, perhaps with "-N" before the suffix for a second copy in one second
    return name.size() >= kBackupPrefix.size() + 15 + kBackupSuffix.size() && name.starts_with(kBackupPrefix) &&
           name.ends_with(kBackupSuffix);
}

std::vector<std::string> datedBackups(const std::string& directory) {
    std::vector<std::string> names;
    for (std::string& name : regularFilesIn(directory))
        if (isDatedBackup(name)) names.push_back(std::move(name));
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::string masterTarget(const Board& board) { return followLinks(board.masterPath); }

std::string pendingMasterPath(const std::string& target) { return target + ".korva-pending"; }

std::string backupMaster(const Board& board, const std::string& masterBytes, std::chrono::system_clock::time_point now,
                         int keep, std::vector<std::string>& removed) {
    const std::string directory = board.backupDirectory();
    makeBackupDirectory(board);
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // A new name, never one that exists (nor a link there): a second run within the same second
    // keeps the first one's copy.
    // Not waited for: the night's safety rests on the master file and the history, not on this
    // copy, and the syncs of the master's replacement carry it to the disk soon after.
    std::string path;
    try {
        bool written = false;
        for (int n = 0; !written; ++n) {
            path = directory + "/" + std::string(kBackupPrefix) + stamp;
            if (n > 0) path.append("-").append(std::to_string(n));
            path += kBackupSuffix;
            written = writeNewFile(path, masterBytes);
        }
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }

    std::vector<std::string> names = datedBackups(directory);
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 1));
    if (names.size() > kept) {
        for (std::size_t i = 0; i + kept < names.size(); ++i) {
            const std::string old = directory + "/" + names[i];
            if (removeName(old)) removed.push_back(old);
        }
    }
    return path;
}

void makeBackupDirectory(const Board& board) {
    try {
        makeDirectory(board.backupDirectory());
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }
}

bool hasBackupDirectory(const Board& board) {
    const std::optional<PathInfo> info = pathInfo(board.backupDirectory());
    return info && info->directory;
}

}  // namespace korva::cli
