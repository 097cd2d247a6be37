// The merge: the table, sorted by name, and the old master records from "dlmast.tmp" are
// written in name order as the new master file; a name found in both is written once, with
// the counts added.
#include "bulletin/bulletin.hpp"

namespace korva {

void Bulletin::openMergeFiles() {
    if (!noOldMaster) mergeSource.open(kBulletinBackupName);
    mergeTarget.createReplacement(config.masterPath);
}

void Bulletin::mergeIntoMaster() {
    console.textColor(10);
    console.write("Writting output file....");
    console.textColor(15);

    // The old file may hold no records at all: then there is simply no first old record.
    haveOld = !noOldMaster && !mergeSource.eof();
    if (haveOld) mergeSource.read(oldRecord);
    nextEntry = 0;

    auto advanceOld = [this] {
        haveOld = !mergeSource.eof();
        if (haveOld) mergeSource.read(oldRecord);
    };

    while (haveOld && nextEntry < tableCount) {
        const MasterRecord& entry = fileTable[static_cast<std::size_t>(nextEntry)];
        int order = compareText(oldRecord.fileName.view(), entry.fileName.view());
        if (order == 0) {
            MasterRecord merged = oldRecord;
            merged.downloads = saturatingAdd(entry.downloads, oldRecord.downloads);
            mergeTarget.write(merged);
            ++nextEntry;
            advanceOld();
        } else if (order > 0) {
            mergeTarget.write(entry);
            ++nextEntry;
        } else {
            mergeTarget.write(oldRecord);
            advanceOld();
        }
    }
    for (; nextEntry < tableCount; ++nextEntry) mergeTarget.write(fileTable[static_cast<std::size_t>(nextEntry)]);
    while (haveOld) {
        mergeTarget.write(oldRecord);
        advanceOld();
    }

    if (mergeSource.isOpen()) mergeSource.close();
    mergeTarget.commit();
    masterLock.release();
    console.textColor(15);
    console.writeLine("Completed");
}

}  // namespace korva
