#include "common/merge.hpp"

namespace korva {

namespace {

// The old master file, one record ahead.
class OldRecords {
public:
    explicit OldRecords(MasterFile* file) : file_(file) { next(); }
    // Whether there is a current record.
    bool any() const { return any_; }
    const MasterRecord& current() const { return record_; }
    void next() {
        // The old file may hold no records at all: then there is simply no first one.
        any_ = file_ != nullptr && !file_->eof();
        if (any_) file_->read(record_);
    }

private:
    MasterFile* file_;
    MasterRecord record_;
    bool any_ = false;
};

}  // namespace

void mergeIntoMaster(MasterFile* oldMaster, const FileTable& table, MasterFile& out) {
    OldRecords old(oldMaster);
    int entry = 0;
    const int count = table.size();
    while (old.any() && entry < count) {
        const MasterRecord& e = table[entry];
        const int order = compareText(old.current().fileName.view(), e.fileName.view());
        if (order == 0) {
            MasterRecord merged = old.current();
            merged.downloads = saturatingAdd(e.downloads, old.current().downloads);
            out.write(merged);
            ++entry;
            old.next();
        } else if (order > 0) {
            out.write(e);
            ++entry;
        } else {
            out.write(old.current());
            old.next();
        }
    }
    for (; entry < count; ++entry) out.write(table[entry]);
    for (; old.any(); old.next()) out.write(old.current());
}

}  // namespace korva
