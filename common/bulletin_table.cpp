/*
 * Empties the table, then loads the records downloaded more than minDownloads times; equal counts
 * stay out.
 */
#include "common/bulletin_table.hpp"

namespace korva {

void loadBulletinTable(FileTable& table, std::span<const MasterRecord> master, std::int32_t minDownloads) {
    table.clear();
    for (const MasterRecord& r : master)
        if (r.downloads > minDownloads) table.addLoaded(r);
}

}  // namespace korva
