#include "common/master.hpp"

#include <cstring>
#include <optional>

#include "platform/durable.hpp"

namespace korva {

MasterRecord::Bytes MasterRecord::encode() const {
    Bytes b{};
    b[0] = static_cast<std::uint8_t>(std::min<std::size_t>(fileName.length, 12));
    std::memcpy(&b[1], fileName.chars.data(), 12);
    auto d = static_cast<std::uint16_t>(downloads);
    b[13] = static_cast<std::uint8_t>(d & 0xFF);
    b[14] = static_cast<std::uint8_t>(d >> 8);
    b[15] = static_cast<std::uint8_t>(std::min<std::size_t>(uploadDate.length, 6));
    std::memcpy(&b[16], uploadDate.chars.data(), 6);
    return b;
}

void MasterFile::write(const MasterRecord& r) {
    auto b = r.encode();
    file_.write(b.data());
}

void MasterFile::writeBytes(const std::uint8_t* records, std::size_t count) {
    const std::uint8_t* end = records + count * kMasterRecordSize;
    // Records that pass unchanged are written as they are, the others through the buffer.
    const std::uint8_t* r = records;
    while (r < end && isNormal(r)) r += kMasterRecordSize;
    if (r == end) writeUnchanged(records, count);
    else writeNormalized(records, count);
}

void MasterFile::writeNormalized(const std::uint8_t* records, std::size_t count) {
    constexpr std::size_t kChunk = RecordFile::kRecordBlockBytes / kMasterRecordSize;
    while (count > 0) {
        const std::size_t n = std::min(count, kChunk);
        std::uint8_t* out = file_.appendRecords(n);
        std::memcpy(out, records, n * kMasterRecordSize);
        for (std::uint8_t* r = out; r < out + n * kMasterRecordSize; r += kMasterRecordSize) normalize(r);
        records += n * kMasterRecordSize;
        count -= n;
    }
}

void MasterFile::copyRestTo(MasterFile& to) {
    for (auto block = readBlock(); !block.empty(); block = readBlock())
        to.writeBytes(block.data(), block.size() / kMasterRecordSize);
}

bool MasterFile::restIsNormal() {
    for (auto block = readBlock(); !block.empty(); block = readBlock())
        for (const std::uint8_t* r = block.data(); r < block.data() + block.size(); r += kMasterRecordSize)
            if (!isNormal(r)) return false;
    return true;
}

void MasterFile::createReplacement(const std::string& path, std::uint64_t atMostBytes) {
    file_.close();
    replacement_.create(path, Module::RecordFile);
    file_.attach(replacement_.fd(), path);
    // The new file is flushed to disk once complete: the disk may as well start on it meanwhile.
    if (replacement_.replacing()) {
        file_.writeBackEarly();
        if (atMostBytes > 0) file_.reserve(atMostBytes);
    }
}

void MasterFile::commit() {
    file_.close();
    replacement_.commit();
}

void MasterFile::close() {
    file_.close();
    replacement_.abandon();
}

namespace {

std::string_view lastName(std::string_view path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) { return upper(x) == upper(y); });
}

// Whether the backup's name is the master file's own name, however spelled: the same file,
// reached through the same name in the same directory.  Another hard link to the master file is
// a different name (a run killed between the backup and the master file leaves one behind) and is
// harmless, since the backup is replaced by a new file or link and never written through.  When
// in doubt (a file with one link, a directory that cannot be looked at, names that a file system
// that ignores case could take as one) the names are taken as the same.
bool sameDirectoryEntry(const std::string& masterPath, const std::string& backupPath) {
    FileId master, backup;
    std::uint64_t backupLinks = 0;
    if (!fileIdOf(masterPath, master) || !nameIdOf(backupPath, backup, backupLinks)) return false;
    if (master != backup) return false;
    if (backupLinks <= 1) return true;
    const std::string masterName = followLinks(masterPath);
    FileId masterDirectory, backupDirectory;
    return !fileIdOf(directoryOf(masterName), masterDirectory) || !fileIdOf(directoryOf(backupPath), backupDirectory) ||
           (masterDirectory == backupDirectory && equalIgnoringCase(lastName(masterName), lastName(backupPath)));
}

}  // namespace

void checkBackupName(const std::string& masterPath, const std::string& backupPath) {
    auto refuse = [&backupPath](const char* why) {
        throw RunError(kAccessDenied, Module::RecordFile, Op::Create, backupPath + ": " + why, backupPath, 0);
    };
    if (nameKind(backupPath) == NameKind::Other) refuse("not a regular file");
    if (sameDirectoryEntry(masterPath, backupPath)) refuse("is the master file itself");
}

std::string masterLockPath(const std::string& masterPath) { return followLinks(masterPath) + ".lock"; }

void lockMasterFile(FileLock& lock, const std::string& masterPath, int waitSeconds, MasterStepObserver& steps,
                    std::initializer_list<std::string> filesOfTheRun) {
    if (masterPath.empty()) return;
    std::vector<std::string> files{masterPath};
    files.insert(files.end(), filesOfTheRun.begin(), filesOfTheRun.end());
    bool waited = false;
    const bool taken = lock.acquire(
        masterLockPath(masterPath), waitSeconds,
        [&](int secondsLeft) {
            waited = true;
            steps.lockWaiting(secondsLeft);
        },
        files);
    if (!taken) throw ExitRequest{kMasterInUseExitCode, masterPath + " is in use by another run"};
    if (waited) steps.lockTaken();
}

bool copyMasterFile(const std::string& masterPath, const std::string& backupPath, MasterStepObserver& steps) {
    MasterFile master;
    if (!master.tryOpen(masterPath)) return false;
    master.close();
    // A master file that ends in an incomplete record cannot be copied whole: stop before the
    // copy replaces the backup, so that the failed run leaves every file as it was.
    const std::optional<PathInfo> info = pathInfo(masterPath);
    if (info && info->regular && info->size % static_cast<std::int64_t>(kMasterRecordSize) != 0) {
        steps.copyBegun();
        throw RunError(kReadPastEnd, Module::RecordFile, Op::Read, masterPath + ": not a whole number of records",
                       masterPath, 0);
    }
    master.openExisting(masterPath);
    // The link is made (or refused) before the step's text shows, as the copy's file is created
    // before it: a backup name that cannot be replaced ends the run at the same point either way.
    Replacement link;
    const bool linked = link.createLink(backupPath, followLinks(masterPath), Module::RecordFile);
    MasterFile backup;
    if (!linked) backup.createReplacement(backupPath, master.size());
    steps.copyBegun();
    if (linked && master.restIsNormal()) {
        link.commit();
    } else {
        if (linked) {
            // A record to be normalized: the copy is written after all, from the start.
            link.abandon();
            master.openExisting(masterPath);
            backup.createReplacement(backupPath, master.size());
        }
        master.copyRestTo(backup);
        backup.commit();
    }
    master.close();
    steps.copyDone();
    return true;
}

}  // namespace korva

namespace korva {

std::vector<MasterRecord> decodeMasterRecords(std::span<const std::uint8_t> bytes) {
    std::vector<MasterRecord> out;
    out.reserve(bytes.size() / kMasterRecordSize);
    for (std::size_t at = 0; at + kMasterRecordSize <= bytes.size(); at += kMasterRecordSize)
        out.push_back(MasterRecord::decode(bytes.data() + at));
    return out;
}

}  // namespace korva
