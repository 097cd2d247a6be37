// The merge of the file table into the master file.
#pragma once

#include "common/file_table.hpp"
#include "common/master.hpp"

namespace korva {

// Writes, in name order, the old master records (from `oldMaster`, opened at its first record;
// null when there is no old master file) and the table's entries (sorted by name) to `out`.  A
// name in both is written once: the old record with the two counts added (saturating).  Every
// other record and entry is written once, unchanged, so a file keeps the date it first had.
void mergeIntoMaster(MasterFile* oldMaster, const FileTable& table, MasterFile& out);

}  // namespace korva
