// Reads arbitrary bytes as a master file, record by record, and re-encodes each record.
#include <cstdint>

#include "common/master.hpp"
#include "fuzz_input.hpp"
#include "platform/error.hpp"

// Checks that each complete record decodes within its field limits, that its name survives
// encoding and decoding, and that only a remainder shorter than a record ends the loop with
// kReadPastEnd.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    korva::fuzz::MemoryFile file(data, size);
    korva::MasterFile master;
    if (!master.tryOpen(file.path())) return 0;
    std::size_t records = 0;
    try {
        korva::MasterRecord r;
        while (!master.eof()) {
            master.read(r);
            ++records;
            if (r.fileName.size() > 12 || r.uploadDate.size() > 6) __builtin_trap();
            auto bytes = r.encode();
            if (korva::MasterRecord::decode(bytes.data()).fileName.view() != r.fileName.view()) __builtin_trap();
        }
        if (size % korva::kMasterRecordSize != 0) __builtin_trap();  // an incomplete record must fail
    } catch (const korva::RunError& e) {
        if (e.code() != korva::kReadPastEnd || size % korva::kMasterRecordSize == 0) __builtin_trap();
    }
    // Holds on both ways out of the loop, since only reads that returned are counted: two and a
    // half records give 2.
    if (records != size / korva::kMasterRecordSize) __builtin_trap();
    return 0;
}
