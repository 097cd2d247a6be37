#include "common/master.hpp"

#include <cstring>

namespace korva {

MasterRecord::Bytes MasterRecord::encode() const {
    Bytes b{};
    b[0] = static_cast<std::uint8_t>(std::min<std::size_t>(fileName.length, 12));
    std::memcpy(&b[1], fileName.chars.data(), 12);
    auto d = static_cast<std::uint16_t>(downloads);
    b[13] = static_cast<std::uint8_t>(d & 0xFF);
    b[14] = static_cast<std::uint8_t>(d >> 8);
    b[15] = static_cast<std::uint8_t>(std::min<std::size_t>(uploadDate.length, 6));
    std::memcpy(&b[16], uploadDate.chars.data(), 6);
    return b;
}

MasterRecord MasterRecord::decode(const std::uint8_t* b) {
    MasterRecord r;
    r.fileName.setStored(b[0], reinterpret_cast<const char*>(&b[1]));
    r.downloads = static_cast<std::int16_t>(static_cast<std::uint16_t>(b[13] | (b[14] << 8)));
    r.uploadDate.setStored(b[15], reinterpret_cast<const char*>(&b[16]));
    return r;
}

void MasterFile::write(const MasterRecord& r) {
    auto b = r.encode();
    file_.write(b.data());
}

void MasterFile::writeNormalized(const std::uint8_t* records, std::size_t count) {
    std::uint8_t* out = file_.appendRecords(count);
    std::memcpy(out, records, count * kMasterRecordSize);
    for (std::uint8_t* r = out; r < out + count * kMasterRecordSize; r += kMasterRecordSize) normalize(r);
}

void MasterFile::copyRestTo(MasterFile& to) {
    for (auto block = readBlock(); !block.empty(); block = readBlock())
        to.writeNormalized(block.data(), block.size() / kMasterRecordSize);
}

bool copyMasterFile(Console& console, const std::string& masterPath, const std::string& backupPath) {
    MasterFile master;
    if (!master.tryOpen(masterPath)) {
        console.writeLine("File not found");
        return false;
    }
    master.close();
    master.open(masterPath);
    MasterFile backup;
    backup.create(backupPath);
    console.textColor(10);
    console.write("Backing up Master file..... ");
    master.copyRestTo(backup);
    master.close();
    backup.close();
    console.textColor(15);
    console.writeLine("Completed");
    return true;
}

}  // namespace korva
