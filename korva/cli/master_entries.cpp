/*
 * Turns the master file's fixed-size records into entries for the statistics, keeping the stored
 * bytes beside their readable forms, and sums their counts by name.
 */
#include "korva/cli/master_entries.hpp"

#include <cerrno>
#include <cstring>

#include "common/master.hpp"
#include "korva/night/durable.hpp"
#include "korva/night/status.hpp"
#include "korva/store/names.hpp"

namespace korva::cli {

std::vector<MasterEntry> readMasterEntries(const std::string& path) {
    const std::optional<std::string> bytes = readWholeFile(path);
    // An empty result is taken to mean a missing file, so the message uses ENOENT itself and not
    // errno.
    if (!bytes) throw Failure{kNoInput, path + ": " + std::strerror(ENOENT)};
    return decodeMaster(path, *bytes);
}

std::vector<MasterEntry> decodeMaster(const std::string& path, const std::string& bytes) {
    // An empty file passes and gives no entries; 44 bytes give two records, and 45 are refused.
    if (bytes.size() % kMasterRecordSize != 0) {
        throw Failure{kDataError, path + ": not a master file (its size, " + std::to_string(bytes.size()) +
                                      " bytes, is not a whole number of 22-byte records)"};
    }
    std::vector<MasterEntry> out;
    out.reserve(bytes.size() / kMasterRecordSize);
    for (const MasterRecord& r :
         decodeMasterRecords({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
        MasterEntry e;
        e.stored = r.fileName.str();
        e.name = displayName(e.stored);
        e.downloads = r.downloads;
        e.uploadText = r.uploadDate.str();
        e.uploaded = masterDay(e.uploadText);
        out.push_back(std::move(e));
    }
    return out;
}

CountsByName allTimeCounts(const std::vector<MasterEntry>& master) {
    CountsByName out;
    // A name's sum starts at 0, so two records of one name with 3 and 5 downloads give 8.
    for (const MasterEntry& e : master) out[e.name] += e.downloads;
    return out;
}

}  // namespace korva::cli
