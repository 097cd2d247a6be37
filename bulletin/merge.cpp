// The merge step: the table, sorted by name, and the old master records from "dlmast.tmp"
// become the new master file.
#include "bulletin/bulletin.hpp"

#include "common/merge.hpp"

namespace korva {

void Bulletin::openMergeFiles() {
    if (!noOldMaster_) mergeSource_.openExisting(kBulletinBackupName);
    mergeTarget_.createReplacement(config_.masterPath);
}

void Bulletin::mergeIntoMaster() {
    console_.textColor(10);
    console_.write("Writting output file....");
    console_.textColor(15);

    korva::mergeIntoMaster(noOldMaster_ ? nullptr : &mergeSource_, table_, mergeTarget_);

    if (mergeSource_.isOpen()) mergeSource_.close();
    mergeTarget_.commit();
    masterLock_.release();
    console_.textColor(15);
    console_.writeLine("Completed");
}

}  // namespace korva
