// The bulletin's table: the master file's records that were downloaded more than the board's
// threshold, the table the bulletin lists once it is sorted by downloads.
#pragma once

#include <cstdint>
#include <span>

#include "common/file_table.hpp"
#include "common/master.hpp"

namespace korva {

// Empties `table` and loads into it, in file order, the records with more than `minDownloads`
// downloads.  The table is left unsorted: its sort is a step of its own.
void loadBulletinTable(FileTable& table, std::span<const MasterRecord> master, std::int32_t minDownloads);

}  // namespace korva
