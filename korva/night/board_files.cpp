/*
 * Writes, lists and thins out the dated copies of the master and the history, and refuses places
 * where links would lead them astray. The file names are the sole record of what exists:
 * backupPairs reads the directory afresh and joins the two halves by the stamp in their names.
 * backupNight makes the directory, clears leftovers, picks a free stamp, writes the history and
 * then the master, and lists the pairs again to drop the oldest. The naming here and the parsing
 * in stampOf therefore have to change together.
 */
#include "korva/night/board_files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "korva/store/error.hpp"
#include "platform/durable.hpp"
#include "platform/replace.hpp"

namespace korva::cli {

namespace {

constexpr std::string_view kMasterPrefix = "dlmast-";
constexpr std::string_view kMasterSuffix = ".mas";
constexpr std::string_view kHistoryPrefix = "korva-";
constexpr std::string_view kHistorySuffix = ".db";
// The history's copy is written here first (beside its name) and then renamed.
constexpr std::string_view kCopySuffix = ".new";

// The stamp of a dated backup's name, or "" when the name is none.
std::string stampOf(const std::string& name, std::string_view prefix, std::string_view suffix) {
    // 15 is the length of YYYYMMDD-HHMMSS, so a master copy's name has at least 7 + 15 + 4 = 26
    // characters. A longer middle passes, which lets "-N" through.
    if (name.size() < prefix.size() + 15 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return {};
    return name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
}

// Stamps order by time; a "-N" of a second pair in the same second sorts after the first.
bool stampBefore(const std::string& a, const std::string& b) {
    const std::string_view sa(a), sb(b);
    const auto head = [](std::string_view s) { return s.substr(0, std::min<std::size_t>(15, s.size())); };
    // The first 15 characters decide unless they are equal; then the shorter stamp goes first, so
    // "-9" comes before "-10", which plain text order would reverse.
    if (head(sa) != head(sb)) return head(sa) < head(sb);
    if (sa.size() != sb.size()) return sa.size() < sb.size();
    return sa < sb;
}

}  // namespace

std::string masterTarget(const Board& board) { return followLinks(board.masterPath); }

// The suffix goes on the path given, so passing masterTarget's result puts the pending file beside
// the real master and not beside a link to it.
std::string pendingMasterPath(const std::string& target) { return target + ".korva-pending"; }

std::string localStamp(std::chrono::system_clock::time_point now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    // localtime_r fills the caller's own tm, where localtime would share one between threads.
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return stamp;
}

std::vector<BackupPair> backupPairs(const Board& board) {
    const std::string directory = board.backupDirectory();
    // Keyed by stamp, so whichever half is met first makes the entry and the other joins it. A
    // half that is not found leaves its path empty.
    std::map<std::string, BackupPair> byStamp;
    for (const std::string& name : regularFilesIn(directory)) {
        if (const std::string s = stampOf(name, kMasterPrefix, kMasterSuffix); !s.empty()) {
            byStamp[s].stamp = s;
            byStamp[s].masterPath = directory + "/" + name;
        } else if (const std::string h = stampOf(name, kHistoryPrefix, kHistorySuffix); !h.empty()) {
            byStamp[h].stamp = h;
            byStamp[h].historyPath = directory + "/" + name;
        }
    }
    std::vector<BackupPair> out;
    for (auto& [stamp, pair] : byStamp) out.push_back(std::move(pair));
    // The map's text order would put "-10" before "-2", and backupNight removes from the front, so
    // the pairs are sorted again by stampBefore.
    std::sort(out.begin(), out.end(),
              [](const BackupPair& a, const BackupPair& b) { return stampBefore(a.stamp, b.stamp); });
    return out;
}

BackupPair backupNight(const Board& board, const std::string& masterBytes, history::Database& db,
                       std::chrono::system_clock::time_point now, int keep, std::vector<std::string>& removed) {
    const std::string directory = board.backupDirectory();
    makeBackupDirectory(board);
    // A copy that a run cut short left beside its name.
    for (const std::string& name : regularFilesIn(directory))
        if ((name.starts_with("." + std::string(kHistoryPrefix)) ||
             name.starts_with("." + std::string(kMasterPrefix))) &&
            name.ends_with(kCopySuffix))
            removeName(directory + "/" + name);

    // New names, never ones that exist (nor links there): a second night within the same second
    // keeps the first one's pair.
    const std::string base = localStamp(now);
    BackupPair pair;
    // Both names must be free, so a lone half from an earlier run also blocks its stamp: with
    // dlmast-S.mas there, the new pair becomes S-1 and is not joined to the old half.
    for (int n = 0;; ++n) {
        pair.stamp = n == 0 ? base : base + "-" + std::to_string(n);
        pair.masterPath = directory + "/" + std::string(kMasterPrefix) + pair.stamp + std::string(kMasterSuffix);
        pair.historyPath = directory + "/" + std::string(kHistoryPrefix) + pair.stamp + std::string(kHistorySuffix);
        if (nameKind(pair.masterPath) == NameKind::Missing && nameKind(pair.historyPath) == NameKind::Missing) break;
    }
    // The leading dot keeps an unfinished copy out of backupPairs, whose prefixes do not match it,
    // while the clean-up above finds it by the dot and ".new".
    const std::string copy = directory + "/." + std::string(kHistoryPrefix) + pair.stamp + std::string(kHistorySuffix) +
                             std::string(kCopySuffix);
    // Whatever is at the copy's names (a link left where the stamp could be guessed) goes first.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) removeName(copy + suffix);
    // A half-written copy is removed before the error is passed on as a Failure, which names the
    // path that could not be written.
    try {
        db.copyTo(copy);
    } catch (const store::StoreError& e) {
        removeName(copy);
        throw Failure{kCannotCreate, copy + ": the history's backup cannot be written: " + e.message};
    }
    // The history takes its name before the master is written, so a run cut off between the two
    // leaves a pair whose masterPath is empty.
    putInPlace(copy, pair.historyPath, Durability::Unsynced);
    // Each half is whole once it has its name: a pair cut short has one half or none.
    replaceFile(pair.masterPath, masterBytes, Durability::Unsynced);

    std::vector<BackupPair> pairs = backupPairs(board);
    // A keep of 0 or less counts as 1, so the list is not emptied.
    const std::size_t kept = static_cast<std::size_t>(std::max(keep, 1));
    // Written as a sum because pairs.size() - kept would wrap round when there are fewer pairs
    // than kept. With 7 pairs and keep 5, the pairs at 0 and 1 go.
    for (std::size_t i = 0; i + kept < pairs.size(); ++i) {
        // A path is reported in removed when removeName says it took the file away; the caller's
        // vector is added to, not cleared.
        for (const std::string* old : {&pairs[i].masterPath, &pairs[i].historyPath})
            if (!old->empty() && removeName(*old)) removed.push_back(*old);
    }
    return pair;
}

void makeBackupDirectory(const Board& board) {
    try {
        makeDirectory(board.backupDirectory());
    } catch (const RunError& error) {
        throw failureFor(error, FileRole::Output);
    }
    // Checked after the making, so that what stands at the name by then is what gets judged.
    refuseLinkedBackups(board);
}

void refuseLinkedBackups(const Board& board) {
    const std::string directory = board.backupDirectory();
    // The type is that of the name itself, so a link to a proper directory is still told apart
    // from a directory.
    const NameType type = nameStatus(directory).type;
    if (type == NameType::Missing || type == NameType::Directory) return;
    throw Failure{kCannotCreate, directory + " is " +
                                     (type == NameType::SymbolicLink ? std::string("a symbolic link")
                                                                     : std::string("not a directory")) +
                                     ", where korva keeps the dated copies of the master file and the history in a "
                                     "directory of its own; move it away (nothing was changed)"};
}

void refuseLinkedCopies(const BackupPair& pair) {
    for (const std::string* copy : {&pair.masterPath, &pair.historyPath}) {
        // A missing half is no reason to refuse, but a path that is set and has no regular file
        // behind it is refused, even when the file has since gone.
        if (copy->empty()) continue;
        const NameStatus name = nameStatus(*copy);
        if (name.type == NameType::Regular) continue;
        throw Failure{kCannotCreate, *copy + " is " +
                                         (name.type == NameType::SymbolicLink ? std::string("a symbolic link")
                                                                              : std::string("not a file")) +
                                         ", not a copy korva made; nothing was restored"};
    }
}

// One half is enough here, while hasHistoryBackups wants a pair with its history half.
bool hasDatedBackups(const Board& board) { return !backupPairs(board).empty(); }

bool hasHistoryBackups(const Board& board) {
    for (const BackupPair& p : backupPairs(board))
        if (!p.historyPath.empty()) return true;
    return false;
}

}  // namespace korva::cli
