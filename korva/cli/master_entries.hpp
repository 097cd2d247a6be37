// The master file's records as the statistics show them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "korva/store/dates.hpp"
#include "korva/store/queries.hpp"

namespace korva::cli {

// A master record as the statistics show it.
struct MasterEntry {
    std::string stored;  // the name bytes as the record holds them
    std::string name;    // as UTF-8, without padding
    std::int64_t downloads = 0;
    std::string uploadText;       // the record's YYMMDD as stored
    std::optional<Day> uploaded;  // that date, when it is one
};

// Every record in file order.  A missing master file ends the run with status 66, one whose size
// is not a whole number of records with 65.
std::vector<MasterEntry> readMasterEntries(const std::string& path);
// The records of a master file's bytes (`path` names it in messages).
std::vector<MasterEntry> decodeMaster(const std::string& path, const std::string& bytes);

// The all-time count of each master record by name (records of one name are added).
CountsByName allTimeCounts(const std::vector<MasterEntry>& master);

}  // namespace korva::cli
