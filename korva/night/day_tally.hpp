// The night's downloads and uploads per file name and day, added up as the lines are read: an
// open-addressing table keyed by the 12 name bytes and the day, for the hundreds of thousands of
// lines a first run over a long log brings.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korva::cli {

class DayTally {
public:
    DayTally();
    // Adds one transfer of `name` (at most 12 bytes) on `day` (YYYYMMDD) and its bytes.
    void add(std::string_view name, std::uint32_t day, bool upload, std::int64_t bytes = 0);
    std::size_t size() const { return used_; }

    struct Row {
        std::string name;
        std::uint32_t day = 0;
        std::int64_t downloads = 0, uploads = 0, bytes = 0;
    };
    // The rows in name order (bytes compared unsigned, a shorter name first), each name's days
    // in order.
    std::vector<Row> rows() const;

private:
    struct Slot {
        // The name's bytes 0-7 and 8-11 as big-endian numbers (so that they order as the name
        // does), its length, and the day; day 0 marks a free slot.
        std::uint64_t head = 0;
        std::uint32_t tail = 0;
        std::uint8_t length = 0;
        std::uint32_t day = 0;
        std::int64_t downloads = 0, uploads = 0, bytes = 0;
    };
    void grow();
    Slot& find(std::uint64_t head, std::uint32_t tail, std::uint8_t length, std::uint32_t day);

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace korva::cli
