/*
 * Counts downloads, uploads and bytes per name and day, and gives the totals back in order of name
 * and day. DayTally numbers the names, keeps its rows in a hash table and, when the table is full
 * at its largest size, passes them sorted to runs_ and starts again; reading merges those runs.
 * DayTallies splits the names over several such tallies, has a thread sort each one, and merges
 * their streams. Counting must be over before sortedRows is called, because sorting destroys the
 * hash order that add relies on.
 */
#include "korva/night/day_tally.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace korva::cli {

namespace {

constexpr std::size_t kFirstSize = 1 << 12;
constexpr std::size_t kFirstNames = 1 << 10;

// The tables pick a slot by the low bits, so the shifts fold the high bits down into them.
std::uint64_t mix(std::uint64_t h) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h;
}

}  // namespace

// Slots are found with size - 1 as a mask, so maxSlots must be a power of two; the table doubles
// until it reaches it.
DayTally::DayTally(std::size_t maxSlots, std::string scratchDirectory)
    : nameSlots_(kFirstNames),
      slots_(std::min(kFirstSize, maxSlots)),
      maxSlots_(maxSlots),
      runs_(std::move(scratchDirectory)) {}

// Gives a name its number, adding it when it is new. Numbers are handed out in order of arrival
// and stay valid through spills. A name longer than the bytes array is counted under its first
// bytes.
std::uint32_t DayTally::nameNumber(std::string_view text) {
    Name n;
    n.length = static_cast<std::uint8_t>(std::min(text.size(), n.bytes.size()));
    std::memcpy(n.bytes.data(), text.data(), n.length);
    std::memcpy(&n.head, n.bytes.data(), 8);
    std::memcpy(&n.tail, n.bytes.data() + 8, 4);
    // With the first byte made the most significant, comparing the integers gives the order of the
    // bytes: "AB" becomes 0x4142000000000000.
    if constexpr (std::endian::native == std::endian::little) {
        n.head = __builtin_bswap64(n.head);
        n.tail = __builtin_bswap32(n.tail);
    }
    const std::size_t mask = nameSlots_.size() - 1;
    for (std::size_t i = mix(n.head * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{n.tail} << 8 | n.length)) & mask;;
         i = (i + 1) & mask) {
        std::uint32_t& slot = nameSlots_[i];
        // An index entry holds the number plus one, so that 0 can mean free.
        if (slot == 0) {
            names_.push_back(n);
            slot = static_cast<std::uint32_t>(names_.size());
            // Taken before growNames swaps the index for a new one, after which slot would refer
            // to freed memory.
            const auto number = slot - 1;
            // Kept at most half full, so a probe meets a free entry: the 513th name doubles an
            // index of 1024.
            if (2 * names_.size() > nameSlots_.size()) growNames();
            return number;
        }
        const Name& known = names_[slot - 1];
        if (known.head == n.head && known.tail == n.tail && known.length == n.length) return slot - 1;
    }
}

void DayTally::growNames() {
    std::vector<std::uint32_t> slots(nameSlots_.size() * 2);
    const std::size_t mask = slots.size() - 1;
    for (std::uint32_t k = 0; k < names_.size(); ++k) {
        const Name& n = names_[k];
        // The hash must stay the same as in nameNumber, or known names would not be found again.
        // The names are distinct, so no comparison is needed.
        std::size_t i = mix(n.head * 0x9E3779B97F4A7C15ull ^ (std::uint64_t{n.tail} << 8 | n.length)) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = k + 1;
    }
    nameSlots_.swap(slots);
}

// Returns the row of this name and day, or the free slot where it belongs; the caller tells them
// apart by day being 0. It ends because add keeps a quarter of the table free.
DayTally::Slot& DayTally::find(std::uint32_t name, std::uint32_t day) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = mix((std::uint64_t{name} << 32 | day) * 0x9E3779B97F4A7C15ull) & mask;; i = (i + 1) & mask) {
        Slot& s = slots_[i];
        if (s.day == 0 || (s.day == day && s.name == name)) return s;
    }
}

void DayTally::grow() {
    std::vector<Slot> old(slots_.size() * 2);
    old.swap(slots_);
    // The size has changed, so each row has to be placed anew by its hash.
    for (const Slot& s : old) {
        if (s.day != 0) find(s.name, s.day) = s;
    }
}

void DayTally::add(std::string_view name, std::uint32_t day, bool upload, std::int64_t bytes) {
    const std::uint32_t number = nameNumber(name);
    // Room is made before find, since growing or spilling would invalidate the slot found. A table
    // of 4096 holds 3072 rows, and the next add grows or spills it.
    if (4 * (used_ + 1) > 3 * slots_.size()) {
        if (slots_.size() < maxSlots_) grow();
        else spill();
    }
    Slot& s = find(number, day);
    // Day 0 marks a free slot, so the day passed in must not be 0.
    if (s.day == 0) {
        s = {.name = number, .day = day, .downloads = 0, .uploads = 0, .bytes = 0};
        ++used_;
    }
    (upload ? s.uploads : s.downloads) += 1;
    s.bytes += bytes;
}

// Sets rank_[number] to the name's place in sorted order. It runs again at each sort because new
// names shift the ranks, though two older names keep their order.
void DayTally::rankNames() {
    std::vector<std::uint32_t> order(names_.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [this](std::uint32_t a, std::uint32_t b) {
        const Name &x = names_[a], &y = names_[b];
        if (x.head != y.head) return x.head < y.head;
        return x.tail != y.tail ? x.tail < y.tail : x.length < y.length;
    });
    rank_.resize(names_.size());
    // Turns the order round: an order of 2, 0, 1 gives name 2 rank 0, name 0 rank 1 and name 1
    // rank 2.
    for (std::uint32_t r = 0; r < order.size(); ++r) rank_[order[r]] = r;
}

bool DayTally::before(const Slot& a, const Slot& b) const {
    const std::uint32_t x = rank_[a.name], y = rank_[b.name];
    return x != y ? x < y : a.day < b.day;
}

// Packs the rows at the front, sorted by name and day, and returns how many there are. Afterwards
// find no longer works on the table until it is cleared.
std::size_t DayTally::sortInPlace() {
    rankNames();
    const auto end = std::remove_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.day == 0; });
    // The rows put in their names' order by one counting pass and swaps in place (no second
    // table: the memory stays the table's), then each name's rows, a few hundred at most, by
    // day.
    std::vector<std::uint32_t> first(rank_.size() + 1, 0);
    // Counts go one place up, so the running sum gives where each rank starts: counts of 2, 0 and
    // 3 become 0, 2, 2, 5.
    for (auto s = slots_.begin(); s != end; ++s) ++first[rank_[s->name] + 1];
    for (std::size_t r = 1; r < first.size(); ++r) first[r] += first[r - 1];
    std::vector<std::uint32_t> next(first.begin(), first.end() - 1);
    for (std::size_t r = 0; r + 1 < first.size(); ++r) {
        while (next[r] < first[r + 1]) {
            Slot& s = slots_[next[r]];
            const std::uint32_t home = rank_[s.name];
            // A row at home moves the cursor on; another is swapped into its own rank's next place
            // and the row that came back is looked at in turn. Each step settles one row, so the
            // pass is linear.
            if (home == r) ++next[r];
            else std::swap(s, slots_[next[home]++]);
        }
    }
    for (std::size_t r = 0; r + 1 < first.size(); ++r)
        std::sort(slots_.begin() + first[r], slots_.begin() + first[r + 1],
                  [](const Slot& a, const Slot& b) { return a.day < b.day; });
    return static_cast<std::size_t>(end - slots_.begin());
}

void DayTally::spill() {
    const std::size_t n = sortInPlace();
    runs_.spill({slots_.data(), n});
    // Wiped after runs_ has been given the rows. The names stay, since the rows handed over refer
    // to them by number.
    std::fill(slots_.begin(), slots_.end(), Slot{});
    used_ = 0;
}

history::DayRowSource& DayTally::sortedRows() {
    if (!sorted_) {
        // The table's rows are the last run, taken where they are.  A run written earlier is in
        // the order of the names then known, which later names do not change.
        const std::size_t n = sortInPlace();
        // These rows are still in slots_, so the table must stay untouched while they are read. A
        // second call gives the same stream where it stands, not a new one.
        runs_.keep({slots_.data(), n});
        sorted_ = true;
    }
    return merge_;
}

const history::DayRow* DayTally::Merge::next() {
    // The least key at the heads of the runs (there are few), with its counts from every run.
    Slot s;
    const bool more = tally_.runs_.next(
        s, [this](const Slot& a, const Slot& b) { return tally_.before(a, b); },
        [](const Slot& a, const Slot& b) { return a.name == b.name && a.day == b.day; },
        [](Slot& into, const Slot& from) {
            // A key spilled more than once is added up here: 3 downloads in one run and 2 in
            // another come out as 5.
            into.downloads += from.downloads;
            into.uploads += from.uploads;
            into.bytes += from.bytes;
        });
    if (!more) return nullptr;
    const Name& name = tally_.names_[s.name];
    row_.name = name.bytes;
    row_.nameLength = name.length;
    row_.day = s.day;
    row_.downloads = s.downloads;
    row_.uploads = s.uploads;
    row_.bytes = s.bytes;
    // The same row_ is filled on the next call, so a caller that keeps rows must copy them.
    return &row_;
}

DayTallies::DayTallies(std::size_t parts, std::size_t maxSlots, const std::string& scratchDirectory) {
    parts = std::max<std::size_t>(parts, 1);
    // Each part's table a power of two, together no larger than the one tally's.
    const std::size_t each = std::max<std::size_t>(std::bit_floor(maxSlots / parts), kFirstSize);
    for (std::size_t p = 0; p < parts; ++p) parts_.push_back(std::make_unique<DayTally>(each, scratchDirectory));
}

std::size_t DayTallies::partOf(std::string_view name) const {
    if (parts_.size() == 1) return 0;
    std::uint64_t h = 0xCBF29CE484222325ull;
    // The cast makes bytes above 127 hash alike whether char is signed or not.
    for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    // The part depends on the name alone, so all days of a name meet in one part, which Merge
    // relies on. The number of parts need not be a power of two, hence the remainder.
    return static_cast<std::size_t>(mix(h) % parts_.size());
}

DayTallies::~DayTallies() = default;

history::DayRowSource& DayTallies::sortedRows() {
    if (parts_.size() == 1) return parts_[0]->sortedRows();
    // The threads start here, once; a later call keeps the streams already running.
    if (streams_.empty())
        for (const auto& part : parts_) streams_.push_back(std::make_unique<PartRows>(*part));
    return merge_;
}

// Members are initialised in the order they are declared, so thread_ must come after whatever
// make() uses.
DayTallies::PartRows::PartRows(DayTally& tally) : tally_(tally), thread_([this] { make(); }) {}

DayTallies::PartRows::~PartRows() {
    {
        std::lock_guard lock(mutex_);
        // Wakes a thread waiting in hand for room; without it the join would not return when
        // reading stops early.
        stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void DayTallies::PartRows::make() {
    try {
        history::DayRowSource& rows = tally_.sortedRows();
        std::vector<history::DayRow> block;
        block.reserve(kBlockRows);
        bool going = true;
        while (const history::DayRow* row = going ? rows.next() : nullptr) {
            // Copied, because the tally fills the same row again.
            block.push_back(*row);
            if (block.size() == kBlockRows) going = hand(block);
        }
        if (going && !block.empty()) hand(block);
    } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        std::lock_guard lock(mutex_);
        // Set after a failure too, or the reader would wait for ever. failure_ is stored first, so
        // a reader that sees done_ sees it as well.
        done_ = true;
    }
    changed_.notify_all();
}

bool DayTallies::PartRows::hand(std::vector<history::DayRow>& block) {
    std::unique_lock lock(mutex_);
    // Waits while kBlocks blocks are unread, which bounds the memory when the reader is slower.
    changed_.wait(lock, [this] { return ready_.size() < kBlocks || stop_; });
    if (stop_) return false;  // the rows are no longer wanted
    ready_.push_back(std::move(block));
    lock.unlock();
    changed_.notify_all();
    // A moved-from vector has no promised contents, so it is cleared before it is filled again.
    block.clear();
    block.reserve(kBlockRows);
    return true;
}

// Rows in current_ belong to the reader and need no lock. Blocks made before a failure are still
// given out, and the failure is thrown after them.
const history::DayRow* DayTallies::PartRows::next() {
    if (at_ < current_.size()) return &current_[at_++];
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    if (ready_.empty()) {
        if (failure_ != nullptr) std::rethrow_exception(failure_);
        return nullptr;
    }
    // This ends the life of the previous block, and with it any pointer returned from it.
    current_ = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    at_ = 0;
    return &current_[at_++];
}

namespace {

// The history's key order of two rows: name bytes unsigned (a name is zero-filled to 12 bytes,
// and a shorter one first), then the day.
bool rowBefore(const history::DayRow& a, const history::DayRow& b) {
    // memcmp compares bytes as unsigned, which agrees with rankNames; the merge needs both orders
    // to be the same.
    if (const int c = std::memcmp(a.name.data(), b.name.data(), a.name.size()); c != 0) return c < 0;
    if (a.nameLength != b.nameLength) return a.nameLength < b.nameLength;
    return a.day < b.day;
}

}  // namespace

const history::DayRow* DayTallies::Merge::next() {
    // A name's rows are all in one part: the least head of the parts is the next row.
    if (!started_) {
        for (const auto& stream : tallies_.streams_) heads_.push_back(stream->next());
        started_ = true;
    } else {
        // The stream last taken from moves on only now, so the row returned stays valid until this
        // call. The other heads stay as they were.
        heads_[taken_] = tallies_.streams_[taken_]->next();
    }
    const history::DayRow* least = nullptr;
    for (std::size_t p = 0; p < heads_.size(); ++p) {
        if (heads_[p] != nullptr && (least == nullptr || rowBefore(*heads_[p], *least))) {
            least = heads_[p];
            taken_ = p;
        }
    }
    return least;
}

}  // namespace korva::cli
