/*
 * Wraps the platform's file calls so that a RunError leaves them as a Failure carrying the run's
 * exit status. Each wrapper passes its call as a lambda to translated() with the role the file
 * plays, and failureFor() picks the status from that role and from the error's operation, system
 * error or code. Taking the master's lock goes the same way, but a wait that runs out is a false
 * result there, not an error, and gets a Failure of its own.
 */
#include "korva/night/durable.hpp"

#include <cerrno>

#include "common/master.hpp"

namespace korva::cli {

namespace {

// Runs a step of the file layer, its failure translated for a file of `role`.
template <typename Step>
auto translated(FileRole role, Step step) {
    try {
        // This return also serves steps that give nothing back, the deduced type then being void.
        // Exceptions other than RunError pass through unchanged.
        return step();
    } catch (const RunError& error) {
        throw failureFor(error, role);
    }
}

}  // namespace

Failure failureFor(const RunError& e, FileRole role) {
    std::string message = e.detail().empty() ? e.reportText() : e.detail();
    switch (role) {
        case FileRole::Input:
            return {e.op() == Op::OpenRead ? kNoInput : kIoError, message};
        case FileRole::Output:
            return {e.op() == Op::Create || e.op() == Op::Rename ? kCannotCreate : kIoError, message};
        case FileRole::Log: {
            // The system's error decides for a log, not the operation: ENOENT gives kNoInput, EIO
            // gives kIoError.
            const int err = e.systemError();
            return {err == ENOENT || err == EACCES ? kNoInput : kIoError, message};
        }
        case FileRole::Program:
            break;
    }
    // Only Program gets here, the other roles having returned. Its codes need not agree with
    // theirs: kAccessDenied gives kCannotCreate, while EACCES on a log gives kNoInput.
    switch (e.code()) {
        case kFileNotFound:
        case kPathNotFound:
            return {kNoInput, message};
        case kAccessDenied:
            return {kCannotCreate, message};
        case kReadPastEnd:
        case kBadNumber:
            return {kDataError, message};
        default:
            return {kIoError, message};
    }
}

void syncFile(const std::string& path) {
    translated(FileRole::Output, [&] { korva::syncFile(path); });
}

void renameSynced(const std::string& from, const std::string& to) {
    translated(FileRole::Output, [&] { korva::renameSynced(from, to); });
}

void putInPlace(const std::string& temporary, const std::string& path, Durability durability) {
    translated(FileRole::Output, [&] { korva::putInPlace(temporary, path, durability == Durability::Synced); });
}

void replaceFile(const std::string& path, std::string_view bytes, Durability durability) {
    translated(FileRole::Output, [&] { korva::replaceFile(path, bytes, durability == Durability::Synced); });
}

std::optional<std::string> readWholeFile(const std::string& path) {
    return translated(FileRole::Input, [&] { return korva::readWholeFile(path); });
}

std::optional<Fingerprint> fingerprintOf(const std::string& path) {
    return translated(FileRole::Input, [&] { return korva::fingerprintOf(path); });
}

void lockMaster(FileLock& lock, const std::string& masterPath, Messages& log,
                const std::vector<std::string>& filesOfTheRun) {
    const int wait = lockWaitSeconds(kMasterLockWaitSeconds);
    bool told = false;
    std::vector<std::string> files{masterPath};
    files.insert(files.end(), filesOfTheRun.begin(), filesOfTheRun.end());
    const bool taken = translated(FileRole::Program, [&] {
        return lock.acquire(
            masterLockPath(masterPath), wait,
            [&](int) {
                if (!told)
                    log.step(masterPath + " is in use by another run; waiting up to " + std::to_string(wait) +
                             " seconds");
                told = true;
            },
            files);
    });
    if (!taken) throw Failure{kLockBusy, masterPath + " is in use by another run"};
}

}  // namespace korva::cli
