// Temporary: the counting core's agreed interface (list lines, the file table, the merge), until
// it is in common/.  Plain versions of bulletin's rules.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>
#include <string>
#include <unordered_map>

#include "common/master.hpp"
#include "common/text.hpp"

namespace korva {

enum class CountRules { Default, SlashS };

struct ListLine {
    bool hasName = false;
    bool upload = false;
    CountedString<6> date;
    CountedString<12> name;
    std::int16_t increment = 0;
};

ListLine parseListLine(std::string_view line, CountRules rules);

// Entries are read by position, and index_ maps a string to an int beside them. clear empties
// both, since emptying one alone would leave them out of step.
class FileTable {
public:
    static constexpr int kCapacity = 2800;
    int size() const { return static_cast<int>(entries_.size()); }
    // The index is not checked: i must lie between 0 and size() - 1.
    const MasterRecord& operator[](int i) const { return entries_[static_cast<std::size_t>(i)]; }
    // The span views the vector's own storage, so a change that grows or clears the table can
    // leave it dangling.
    std::span<const MasterRecord> entries() const { return entries_; }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    enum class Counted { Existing, Added, Full };
    Counted count(const ListLine& line);
    bool add(const MasterRecord& r);
    void addLoaded(const MasterRecord& r);
    int find(const CountedString<12>& name) const;
    // The virtual destructor lets an observer be deleted through this base. Both sorts default to
    // null, so passing one is optional.
    struct SortObserver {
        virtual ~SortObserver() = default;
        virtual void passDone(int passLength) = 0;
    };
    void sortByName(SortObserver* observer = nullptr);
    void sortByDownloads(SortObserver* observer = nullptr);

private:
    std::vector<MasterRecord> entries_;
    std::unordered_map<std::string, int> index_;
};

void mergeIntoMaster(MasterFile* oldMaster, const FileTable& table, MasterFile& out);

}  // namespace korva
