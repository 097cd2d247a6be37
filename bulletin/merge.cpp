// The merge step: the table, sorted by name, and the old master records from "dlmast.tmp"
// become the new master file.
#include "bulletin/bulletin.hpp"

#include "common/merge.hpp"

namespace korva {

void Bulletin::openMergeFiles() {
    if (!noOldMaster) mergeSource.openExisting(kBulletinBackupName);
    mergeTarget.createReplacement(config.masterPath);
}

void Bulletin::mergeIntoMaster() {
    console.textColor(10);
    console.write("Writting output file....");
    console.textColor(15);

    korva::mergeIntoMaster(noOldMaster ? nullptr : &mergeSource, table, mergeTarget);

    if (mergeSource.isOpen()) mergeSource.close();
    mergeTarget.commit();
    masterLock.release();
    console.textColor(15);
    console.writeLine("Completed");
}

}  // namespace korva
