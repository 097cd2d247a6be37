// A scratch file: an anonymous file in a directory (it has no name, so nothing can be put in its
// place and nothing is left behind when the process ends, however it ends), appended to and read
// back at offsets, for a working set that is not to stay in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace korva {

class ScratchFile {
public:
    ScratchFile() = default;
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Opens a new empty scratch file in `directory`; a failure throws RunError.
    void open(const std::string& directory);
    // Appends the bytes; a failure or a short write throws RunError.
    void append(const void* data, std::size_t size);
    std::uint64_t size() const { return size_; }
    // Reads `size` bytes at `offset` (all of them before the end); a failure throws RunError.
    void readAt(void* out, std::size_t size, std::uint64_t offset);

private:
    int fd_ = -1;
    std::string directory_;
    std::uint64_t size_ = 0;
};

// Sorted runs of rows merged back into one order: runs written to a scratch file (made in
// `directory` when first needed) and read back a block at a time, and the rows still in memory as
// the last run, taken where they lie.  Failures of the file throw RunError.
template <typename Row>
class SortedRuns {
    static_assert(std::is_trivially_copyable_v<Row>);

public:
    explicit SortedRuns(std::string directory) : directory_(std::move(directory)) {}

    // A run sorted by the order the merge will use, written to the scratch file.
    void spill(std::span<const Row> rows) {
        if (!file_.isOpen()) file_.open(directory_);
        runs_.push_back({.offset = file_.size(), .count = rows.size(), .block = {}, .at = nullptr, .end = nullptr});
        file_.append(rows.data(), rows.size() * sizeof(Row));
    }
    // The sorted rows in memory, the last run; they must stay where they are until the merge ends.
    void keep(std::span<const Row> rows) {
        runs_.push_back({.offset = 0, .count = 0, .block = {}, .at = rows.data(), .end = rows.data() + rows.size()});
    }
    // The least row at the runs' heads by `before`, with each other run's row of the same key
    // (`same`) combined into it by `add` (`add(into, row)`); false when every run is read through.
    template <typename Before, typename Same, typename Add>
    bool next(Row& out, Before before, Same same, Add add) {
        Run* least = nullptr;
        for (Run& run : runs_)
            if (head(run) && (least == nullptr || before(*run.at, *least->at))) least = &run;
        if (least == nullptr) return false;
        out = *least->at++;
        for (Run& run : runs_) {
            if (&run == least || !head(run) || !same(*run.at, out)) continue;
            add(out, *run.at);
            ++run.at;
        }
        return true;
    }
    bool empty() const { return runs_.empty(); }
    // Forgets the runs (the scratch file keeps its bytes, written over by none).
    void clear() { runs_.clear(); }

private:
    // The runs read back share kMergeBytes: a block of rows each, of at most kBlockRows rows and
    // at least kLeastBlockRows.
    static constexpr std::size_t kMergeBytes = std::size_t{512} * 1024;
    static constexpr std::size_t kBlockRows = 4096, kLeastBlockRows = 256;
    std::size_t blockRows() const {
        return std::clamp(kMergeBytes / sizeof(Row) / std::max<std::size_t>(runs_.size(), 1), kLeastBlockRows,
                          kBlockRows);
    }
    struct Run {
        std::uint64_t offset = 0;  // in the scratch file: where its rows not yet read begin
        std::size_t count = 0;     // rows in the scratch file not yet read
        std::vector<Row> block;
        const Row* at = nullptr;
        const Row* end = nullptr;
    };
    bool head(Run& run) {
        if (run.at != run.end) return true;
        if (run.count == 0) return false;
        const std::size_t n = std::min(run.count, blockRows());
        run.block.resize(n);
        file_.readAt(run.block.data(), n * sizeof(Row), run.offset);
        run.offset += n * sizeof(Row);
        run.count -= n;
        run.at = run.block.data();
        run.end = run.at + n;
        return true;
    }

    std::string directory_;
    ScratchFile file_;
    std::vector<Run> runs_;
};

}  // namespace korva
