#include "korva/night/board_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "platform/files.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBackupPrefix = "dlmast-";
constexpr std::string_view kBackupSuffix = ".mas";

bool isDatedBackup(const std::string& name) {
    // dlmast-YYYYMMDD-HHMMSS.mas, perhaps with "-N" before the suffix for a second copy in one second
    return name.size() >= kBackupPrefix.size() + 15 + kBackupSuffix.size() && name.starts_with(kBackupPrefix) &&
           name.ends_with(kBackupSuffix);
}

std::vector<std::string> datedBackups(const std::string& directory) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory, ec)) {
        const std::string name = entry.path().filename().string();
        if (isDatedBackup(name) && entry.is_regular_file(ec)) names.push_back(name);
    }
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
    std::string path;
    int fd = -1;
    for (int n = 0; fd < 0; ++n) {
        path = directory + "/" + std::string(kBackupPrefix) + stamp;
        if (n > 0) path.append("-").append(std::to_string(n));
        path += kBackupSuffix;
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) throw Failure{kCannotCreate, path + ": " + std::strerror(errno)};
    }
    // Not waited for: the night's safety rests on the master file and the history, not on this
    // copy, and the syncs of the master's replacement carry it to the disk soon after.
    const bool written = writeAll(fd, masterBytes.data(), masterBytes.size());
    if (::close(fd) != 0 || !written) throw Failure{kIoError, path + ": " + std::strerror(errno)};

    std::vector<std::string> names = datedBackups(directory);
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 1));
    if (names.size() > kept) {
        for (std::size_t i = 0; i + kept < names.size(); ++i) {
            const std::string old = directory + "/" + names[i];
            if (::unlink(old.c_str()) == 0) removed.push_back(old);
        }
    }
    return path;
}

void makeBackupDirectory(const Board& board) {
    const std::string directory = board.backupDirectory();
    if (::mkdir(directory.c_str(), 0777) == 0) {
        syncDirectory(directoryOf(directory));
    } else if (errno != EEXIST) {
        throw Failure{kCannotCreate, directory + ": " + std::strerror(errno)};
    }
}

bool hasBackupDirectory(const Board& board) {
    struct stat st {};
    return ::stat(board.backupDirectory().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace korva::cli
