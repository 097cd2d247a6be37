/*
 * Parses comma-separated list lines, gathers their counts in a table of limited size and merges
 * that table into a master file. The result of parseListLine goes to FileTable::count, which adds
 * to a known name or appends a record. mergeIntoMaster walks the table and the old master side by
 * side in one pass, so both must be in compareText order, which sortByName gives the table. The
 * order left by sortByDownloads does not suit the merge.
 */
#include "korva/standin/core.hpp"

#include <algorithm>

namespace korva {

ListLine parseListLine(std::string_view line, CountRules) {
    ListLine out;
    line = line.substr(0, std::min<std::size_t>(line.size(), 79));
    out.upload = line.size() >= 3 && line.substr(0, 3) == "(U)";
    out.increment = out.upload ? 0 : 1;
    std::size_t commas[5];
    int n = 0;
    for (std::size_t i = 0; i < line.size() && n < 5; ++i)
        if (line[i] == ',') commas[n++] = i;
    // Lines with too few commas return early with what was found so far; hasName stays false and
    // count() passes over them.
    if (n < 2) return out;
    std::string date;
    // The offsets pick year, month and day from the text after the second comma: "03/15/1996"
    // becomes "960315". Positions beyond the end of the line are left out, so a short line gives a
    // shorter date.
    for (std::size_t offset : {9, 10, 1, 2, 4, 5})
        if (commas[1] + offset < line.size()) date.push_back(line[commas[1] + offset]);
    out.date = date;
    if (n < 4) return out;
    const std::size_t field = commas[3] + 1;
    std::size_t taken = std::min<std::size_t>(12, line.size() - field);
    // A fifth comma ends the name early; otherwise it runs to 12 characters or the end of the
    // line. Shorter names are padded with blanks to 12.
    if (n >= 5) taken = std::min(taken, commas[4] - field);
    std::string name(line.substr(field, taken));
    name.resize(12, ' ');
    out.name = name;
    out.hasName = true;
    return out;
}

FileTable::Counted FileTable::count(const ListLine& line) {
    if (!line.hasName) return Counted::Existing;
    const int found = find(line.name);
    if (found >= 0) {
        MasterRecord& e = entries_[static_cast<std::size_t>(found)];
        e.downloads = saturatingAdd(e.downloads, line.increment);
        return Counted::Existing;
    }
    // Checked after the lookup, so a full table still counts downloads of names it already holds.
    if (size() >= kCapacity) return Counted::Full;
    MasterRecord r;
    r.fileName = line.name;
    r.uploadDate = line.date;
    // An upload line has an increment of 0, so it enters a new file without counting a download.
    r.downloads = line.increment;
    entries_.push_back(r);
    index_.emplace(r.fileName.str(), size() - 1);
    return Counted::Added;
}

bool FileTable::add(const MasterRecord& r) {
    if (size() >= kCapacity) return false;
    entries_.push_back(r);
    return true;
}

void FileTable::addLoaded(const MasterRecord& r) {
    if (add(r)) return;
    auto smallest = std::min_element(entries_.begin(), entries_.end(),
                                     [](const MasterRecord& a, const MasterRecord& b) { return a.downloads < b.downloads; });
    // If the smallest count in a full table is 2, a record with 5 takes its place and one with 2
    // is dropped.
    if (r.downloads > smallest->downloads) *smallest = r;
}

int FileTable::find(const CountedString<12>& name) const {
    const auto at = index_.find(name.str());
    if (at != index_.end()) return at->second;
    // add() does not enter records in the index, so those are found by this scan.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].fileName == name) return static_cast<int>(i);
    return -1;
}

void FileTable::sortByName(SortObserver*) {
    std::stable_sort(entries_.begin(), entries_.end(), [](const MasterRecord& a, const MasterRecord& b) {
        return compareText(a.fileName.view(), b.fileName.view()) < 0;
    });
}

namespace {

// bulletin's quicksort: the pivot is whatever stands at the middle position.
void partition(std::vector<MasterRecord>& v, int left, int right) {
    auto before = [&v](int a, int b) { return v[static_cast<std::size_t>(a)].downloads > v[static_cast<std::size_t>(b)].downloads; };
    int i = left, j = right;
    const int m = (left + right) / 2;
    do {
        while (before(i, m)) ++i;
        while (before(m, j)) --j;
        if (i <= j) {
            if (i != j) std::swap(v[static_cast<std::size_t>(i)], v[static_cast<std::size_t>(j)]);
            ++i;
            --j;
        }
    } while (i <= j);
    if (left < j) partition(v, left, j);
    if (i < right) partition(v, i, right);
}

}  // namespace

void FileTable::sortByDownloads(SortObserver*) {
    if (size() >= 2) partition(entries_, 0, size() - 1);
    // The middle position can receive another record during partition, which may leave the order
    // unfinished: counts 1, 2, 5, 4, 3 come out as 5, 2, 4, 3, 1. These passes exchange neighbours
    // until a pass changes nothing. Each pass carries the lowest count to the end, so the next can
    // stop one place earlier.
    int passLength = size();
    bool exchanged = false;
    do {
        exchanged = false;
        for (int i = 0; i + 1 < passLength; ++i) {
            if (entries_[static_cast<std::size_t>(i)].downloads < entries_[static_cast<std::size_t>(i) + 1].downloads) {
                std::swap(entries_[static_cast<std::size_t>(i)], entries_[static_cast<std::size_t>(i) + 1]);
                exchanged = true;
            }
        }
        if (passLength > 1) --passLength;
    } while (exchanged);
}

void mergeIntoMaster(MasterFile* oldMaster, const FileTable& table, MasterFile& out) {
    MasterRecord old;
    bool haveOld = oldMaster != nullptr && !oldMaster->eof();
    if (haveOld) oldMaster->read(old);
    auto advance = [&] {
        // haveOld says whether old holds a record not yet written; at the end of the file it turns
        // false and old is stale.
        haveOld = !oldMaster->eof();
        if (haveOld) oldMaster->read(old);
    };
    int next = 0;
    while (haveOld && next < table.size()) {
        const MasterRecord& e = table[next];
        const int order = compareText(old.fileName.view(), e.fileName.view());
        if (order == 0) {
            // The old record supplies everything but the count, so its upload date wins. A count
            // of 3 in the master and 2 in the table gives 5.
            MasterRecord merged = old;
            merged.downloads = saturatingAdd(e.downloads, old.downloads);
            out.write(merged);
            ++next;
            advance();
        } else if (order > 0) {
            out.write(e);
            ++next;
        } else {
            out.write(old);
            advance();
        }
    }
    // At most one side has records left here. Without an old master the whole table is written by
    // this loop.
    for (; next < table.size(); ++next) out.write(table[next]);
    while (haveOld) {
        out.write(old);
        advance();
    }
}

}  // namespace korva
