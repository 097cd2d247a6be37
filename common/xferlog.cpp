#include "common/xferlog.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "common/download_list.hpp"
#include "platform/bytescan.hpp"

namespace korva {

namespace {

constexpr std::size_t kFieldsAfterName = 9;
constexpr std::size_t kCallerWidth = 25;
// The fields of a line: 8 in front of the file name (five of the time, transfer-time,
// remote-host, file-size), the name's words (at least one), 9 behind it.
constexpr std::size_t kFieldsInFront = 8;

// A line shorter than this is taken apart with bit masks of its 64-byte blocks; a longer one,
// rare in a log, word by word from both ends.
constexpr std::size_t kMaskWords = 4;
constexpr std::size_t kMaskedLength = 64 * kMaskWords;

constexpr std::array<std::string_view, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

constexpr std::uint32_t key3(char a, char b, char c) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16;
}

constexpr std::array<std::uint32_t, 12> kMonthKeys = [] {
    std::array<std::uint32_t, 12> keys{};
    for (std::size_t m = 0; m < keys.size(); ++m) keys[m] = key3(kMonths[m][0], kMonths[m][1], kMonths[m][2]);
    return keys;
}();

// The month of a three-letter name (1-12), 0 for any other word: compared with all twelve, with
// no branch that depends on which it is.
int monthOf(std::string_view name) {
    if (name.size() != 3) return 0;
    const std::uint32_t key = key3(name[0], name[1], name[2]);
    int month = 0;
    for (std::size_t m = 0; m < kMonthKeys.size(); ++m)
        month |= -static_cast<int>(key == kMonthKeys[m]) & (static_cast<int>(m) + 1);
    return month;
}

// A character's value as a digit: above 9 when it is none.
unsigned digit(char c) { return static_cast<unsigned char>(c) - unsigned{'0'}; }

// The checks of the date's words, and the date and time written into the transfer.  NotOne for
// a word of the wrong shape, ImpossibleDate for a shape that names no listable day.  Only the
// words' lengths are branched on (they stay the same from line to line); the characters are
// taken as numbers and checked together.
XferLine readDate(std::string_view monthName, std::string_view day, std::string_view clock, std::string_view year,
                  XferTransfer& t) {
    if (day.empty() || day.size() > 2 || year.size() != 4 || clock.size() != 8) return XferLine::NotOne;
    const bool twoDigits = day.size() == 2;
    const unsigned tens = twoDigits ? digit(day[0]) : 0, ones = digit(day.back());
    const unsigned y0 = digit(year[0]), y1 = digit(year[1]), y2 = digit(year[2]), y3 = digit(year[3]);
    unsigned worst = std::max({tens, ones, y0, y1, y2, y3});
    for (const std::size_t k : {0, 1, 3, 4, 6, 7}) worst = std::max(worst, digit(clock[k]));
    if (worst > 9 || clock[2] != ':' || clock[5] != ':') return XferLine::NotOne;
    const int dayNumber = static_cast<int>(tens * 10 + ones);
    const int yearNumber = static_cast<int>(((y0 * 10 + y1) * 10 + y2) * 10 + y3);
    const int month = monthOf(monthName);
    if (month == 0 || !isListableDay(yearNumber, month, dayNumber)) return XferLine::ImpossibleDate;

    t.date[0] = static_cast<char>('0' + month / 10);
    t.date[1] = static_cast<char>('0' + month % 10);
    t.date[2] = '-';
    t.date[3] = static_cast<char>('0' + tens);
    t.date[4] = day.back();
    t.date[5] = '-';
    std::memcpy(t.date + 6, year.data(), 4);
    std::memcpy(t.time, clock.data(), 5);
    t.day = static_cast<std::uint32_t>(yearNumber * 10000 + month * 100 + dayNumber);
    return XferLine::Transfer;
}

// The fields that decide what a line is, wherever they were found.
struct Fields {
    std::string_view monthName, day, clock, year, size, status, user, accessMode, direction;
};

// Whether a one-character field is `c`.
bool is(std::string_view field, char c) { return field.size() == 1 && field[0] == c; }

XferLine readFields(const Fields& f, XferTransfer& t) {
    const bool incomplete = is(f.status, 'i');
    if (!incomplete && !is(f.status, 'c')) return XferLine::NotOne;
    if (is(f.direction, 'd')) t.kind = XferTransfer::Kind::Deleted;
    else if (incomplete && (is(f.direction, 'o') || is(f.direction, 'i'))) t.kind = XferTransfer::Kind::Incomplete;
    else if (is(f.direction, 'o')) t.kind = XferTransfer::Kind::Download;
    else if (is(f.direction, 'i')) t.kind = XferTransfer::Kind::Upload;
    else return XferLine::NotOne;
    if (t.baseName.empty()) return XferLine::NotOne;
    t.user = f.user;
    t.anonymous = is(f.accessMode, 'a');
    // The size counts when it is a number of at most 18 digits (no overflow).
    std::uint64_t bytes = 0;
    bool digits = f.size.size() <= 18;
    if (digits)
        for (const char c : f.size) {
            digits &= isDigit(c);
            bytes = bytes * 10 + static_cast<std::uint64_t>(static_cast<unsigned char>(c) - '0');
        }
    t.bytes = digits ? static_cast<std::int64_t>(bytes) : 0;
    return readDate(f.monthName, f.day, f.clock, f.year, t);
}

bool unlistableByte(char c) { return c == ',' || static_cast<unsigned char>(c) < 32; }

// Bit i set when byte i of the 16 at p is a comma or a control byte.
std::uint64_t unlistable16(const char* p) { return scan::equal16(p, ',') | scan::atMost16(p, 31); }

// Whether any of the `n` bytes at p is one the list cannot carry, 16 at a time; only those n
// bytes are read.
bool unlistable(const char* p, std::size_t n) {
    if (n < 16) return std::any_of(p, p + n, unlistableByte);
    for (std::size_t i = 0; i + 16 <= n; i += 16)
        if (unlistable16(p + i) != 0) return true;
    return n % 16 != 0 && unlistable16(p + n - 16) != 0;
}

// Bit i set when byte i of the 64 at p is a comma or a control byte.
std::uint64_t unlistable64(const char* p) {
    return unlistable16(p) | unlistable16(p + 16) << 16 | unlistable16(p + 32) << 32 | unlistable16(p + 48) << 48;
}

// Whether a mask of several words has a bit set from `from` to before `to`.
bool anyBetween(const std::uint64_t* mask, std::size_t from, std::size_t to) {
    std::uint64_t any = 0;
    for (std::size_t k = from / 64; k * 64 < to; ++k) {
        std::uint64_t bits = mask[k];
        if (64 * k + 64 > to) bits &= scan::lowBits(to - 64 * k);
        if (64 * k < from) bits &= ~scan::lowBits(from - 64 * k);
        any |= bits;
    }
    return any != 0;
}

// A line of kMaskedLength bytes or more, taken apart word by word: from the front, then from the
// back of what is left.
XferLine parseWordByWord(std::string_view line, XferTransfer& t) {
    auto front = [&line] {
        std::size_t i = 0;
        while (i < line.size() && isBlank(line[i])) ++i;
        std::size_t j = i;
        while (j < line.size() && !isBlank(line[j])) ++j;
        const std::string_view word = line.substr(i, j - i);
        line.remove_prefix(j);
        return word;
    };
    auto back = [&line] {
        std::size_t j = line.size();
        while (j > 0 && isBlank(line[j - 1])) --j;
        std::size_t i = j;
        while (i > 0 && !isBlank(line[i - 1])) --i;
        const std::string_view word = line.substr(i, j - i);
        line.remove_suffix(line.size() - i);
        return word;
    };
    std::array<std::string_view, kFieldsInFront> head;
    for (std::string_view& word : head) word = front();
    if (head.back().empty()) return XferLine::NotOne;
    std::array<std::string_view, kFieldsAfterName> tail;  // from the last field back
    for (std::string_view& word : tail) {
        word = back();
        if (word.empty()) return XferLine::NotOne;
    }
    // The file name: what lies between the size and the nine fields behind it.
    while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
    if (line.empty()) return XferLine::NotOne;
    const auto slash = line.rfind('/');
    t.baseName = slash == std::string_view::npos ? line : line.substr(slash + 1);
    t.nameListable = !unlistable(t.baseName.data(), t.baseName.size());
    t.userListable = !unlistable(tail[4].data(), tail[4].size());
    return readFields({.monthName = head[1],
                       .day = head[2],
                       .clock = head[3],
                       .year = head[4],
                       .size = head[7],
                       .status = tail[0],
                       .user = tail[4],
                       .accessMode = tail[5],
                       .direction = tail[6]},
                      t);
}

std::uint64_t blanks64(const char* p) { return scan::equal64(p, ' ') | scan::equal64(p, '\t'); }

// The positions of the set bits of a mask of several words, lowest first.  Once they have run
// out, none() is true (and next() gives positions past the mask).  The step to the next word is
// taken without a branch where the line's fields happen to cross it (which varies from line to
// line); only a word with no bit set at all needs the loop.
class BitsUp {
public:
    BitsUp(const std::uint64_t* words, std::size_t count)
        : words_(words), count_(count), bits_(words[0]), after_(count > 1 ? words[1] : 0) {}
    std::size_t next() {
        const bool step = bits_ == 0 && k_ + 1 < count_;
        bits_ = step ? after_ : bits_;
        k_ += step;
        after_ = step ? (k_ + 1 < count_ ? words_[k_ + 1] : 0) : after_;
        if (bits_ == 0) [[unlikely]] {
            while (bits_ == 0 && k_ + 1 < count_) bits_ = words_[++k_];
            after_ = k_ + 1 < count_ ? words_[k_ + 1] : 0;
        }
        none_ |= bits_ == 0;
        const std::size_t at = 64 * k_ + static_cast<std::size_t>(std::countr_zero(bits_));
        bits_ &= bits_ - 1;
        return at;
    }
    bool none() const { return none_; }

private:
    const std::uint64_t* words_;
    std::size_t count_, k_ = 0;
    std::uint64_t bits_, after_;
    bool none_ = false;
};

// The same, highest first; a position once they have run out is 0.
class BitsDown {
public:
    BitsDown(const std::uint64_t* words, std::size_t count)
        : words_(words), k_(count - 1), bits_(words[k_]), before_(k_ > 0 ? words[k_ - 1] : 0) {}
    std::size_t next() {
        const bool step = bits_ == 0 && k_ > 0;
        bits_ = step ? before_ : bits_;
        k_ -= step;
        before_ = step ? (k_ > 0 ? words_[k_ - 1] : 0) : before_;
        if (bits_ == 0) [[unlikely]] {
            while (bits_ == 0 && k_ > 0) bits_ = words_[--k_];
            before_ = k_ > 0 ? words_[k_ - 1] : 0;
        }
        none_ |= bits_ == 0;
        const std::size_t top = bits_ == 0 ? 0 : 63 - static_cast<std::size_t>(std::countl_zero(bits_));
        bits_ &= ~(std::uint64_t{1} << top);
        return 64 * k_ + top;
    }
    bool none() const { return none_; }

private:
    const std::uint64_t* words_;
    std::size_t k_;
    std::uint64_t bits_, before_;
    bool none_ = false;
};

}  // namespace

bool isListableDay(int year, int month, int day) {
    if (year < 1980 || year > 2079 || month < 1 || month > 12 || day < 1) return false;
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Called for every line of an xferlog.  The blanks (spaces and tabs) of the whole line are found
// as bit masks, one per 64 bytes, and so are the places where a word begins or ends: the words'
// bounds then come in pairs from the lowest bits (the fields in front of the name) and from the
// highest (the fields behind it), without a look at the characters between.
XferLine parseXferLine(std::string_view line, XferTransfer& t) {
    const std::size_t n = line.size();
    if (n >= kMaskedLength) return parseWordByWord(line, t);
    const char* const text = line.data();

    // The blocks are read where they lie; the last, partial one is read as the 64 bytes that end
    // with the line and shifted into place.  A line shorter than one block is first copied to
    // the end of a block of its own.
    std::array<char, 64> shortLine{};
    const char* scanned = text;
    if (n < 64) {
        if (n > 0) std::memcpy(shortLine.data() + 64 - n, text, n);
        scanned = shortLine.data() + 64 - n;
    }
    const std::size_t words = n / 64 + 1;  // through bit n: the end of the line counts as a blank
    std::uint64_t blank[kMaskWords], slash[kMaskWords], bad[kMaskWords];
    for (std::size_t k = 0; k < words; ++k) {
        const std::size_t at = 64 * k;
        if (at + 64 <= n) {
            blank[k] = blanks64(scanned + at);
            slash[k] = scan::equal64(scanned + at, '/');
            bad[k] = unlistable64(scanned + at);
            continue;
        }
        const std::size_t held = n - at;  // 0 to 63
        const std::uint64_t room = scan::lowBits(held);
        if (held == 0) {
            blank[k] = ~room;
            slash[k] = bad[k] = 0;
        } else {
            const unsigned shift = static_cast<unsigned>(64 - held);
            blank[k] = blanks64(scanned + n - 64) >> shift | ~room;
            slash[k] = scan::equal64(scanned + n - 64, '/') >> shift;
            bad[k] = unlistable64(scanned + n - 64) >> shift;
        }
    }

    // Bit i of `starts` is set where a word begins (a blank, or the line's start, before a
    // character that is none), bit i of `ends` where one has ended (a blank, or the line's end,
    // behind a word's last character): the w-th bits of the two are word w's bounds.
    std::uint64_t starts[kMaskWords], ends[kMaskWords];
    std::uint64_t before = 1;  // the line's start counts as behind a blank
    for (std::size_t k = 0; k < words; ++k) {
        const std::uint64_t behindBlank = blank[k] << 1 | before;
        starts[k] = ~blank[k] & behindBlank;
        ends[k] = blank[k] & ~behindBlank;
        before = blank[k] >> 63;
    }
    // The first 9 starts and 8 ends, and the last 7 starts and 10 ends: four chains of bit
    // tricks that do not wait for each other.  A chain that runs out of bits means too few words.
    BitsUp frontStarts{starts, words}, frontEnds{ends, words};
    BitsDown backStarts{starts, words}, backEnds{ends, words};
    std::array<std::size_t, kFieldsInFront + 1> s{};
    std::array<std::size_t, kFieldsInFront> e{};
    for (std::size_t w = 0; w < kFieldsInFront; ++w) {
        s[w] = frontStarts.next();
        e[w] = frontEnds.next();
    }
    s[kFieldsInFront] = frontStarts.next();
    std::array<std::size_t, kFieldsAfterName - 2> bs{};  // from the last word back
    std::array<std::size_t, kFieldsAfterName + 1> be{};
    for (std::size_t w = 0; w < bs.size(); ++w) {
        bs[w] = backStarts.next();
        be[w] = backEnds.next();
    }
    for (std::size_t w = bs.size(); w < be.size(); ++w) be[w] = backEnds.next();
    // The file name runs from the start of the word behind the size to the end of the word in
    // front of the nine fields; when the one lies behind the other, the line has fewer words than
    // a transfer's.
    const std::size_t from = s[kFieldsInFront], to = be[kFieldsAfterName];
    if (frontStarts.none() || backEnds.none() || from >= to) return XferLine::NotOne;
    auto front = [&](std::size_t w) { return line.substr(s[w], e[w] - s[w]); };
    auto back = [&](std::size_t w) { return line.substr(bs[w], be[w] - bs[w]); };
    // The base name begins behind the name's last slash.
    std::size_t nameAt = from;
    for (std::size_t k = (to - 1) / 64 + 1; k-- > from / 64;) {
        std::uint64_t bits = slash[k];
        if (64 * k + 64 > to) bits &= scan::lowBits(to - 64 * k);
        if (64 * k < from) bits &= ~scan::lowBits(from - 64 * k);
        if (bits != 0) {
            nameAt = 64 * k + 64 - static_cast<std::size_t>(std::countl_zero(bits));
            break;
        }
    }
    t.baseName = line.substr(nameAt, to - nameAt);
    t.nameListable = !anyBetween(bad, nameAt, to);
    t.userListable = !anyBetween(bad, bs[4], be[4]);
    return readFields({.monthName = front(1),
                       .day = front(2),
                       .clock = front(3),
                       .year = front(4),
                       .size = front(7),
                       .status = back(0),
                       .user = back(4),
                       .accessMode = back(5),
                       .direction = back(6)},
                      t);
}

namespace {

// The tail of a download-list line followed by enough blanks to fill any line.
constexpr std::array<char, kListLineLength> kTailBlock = [] {
    std::array<char, kListLineLength> block{};
    block.fill(' ');
    for (std::size_t i = 0; i < kListLineTail.size(); ++i) block[i] = kListLineTail[i];
    return block;
}();

// Replaces the bytes the list cannot carry among the first `n` (at most 32) of the 32 at p;
// returns whether there were any.
bool makeListable(char* p, std::size_t n) {
    std::uint64_t bad = (unlistable16(p) | unlistable16(p + 16) << 16) & scan::lowBits(n);
    const bool any = bad != 0;
    for (; bad != 0; bad &= bad - 1) p[std::countr_zero(bad)] = '_';
    return any;
}

// Copies a field of the usual width with a copy of that fixed size; any other is cut to `most`.
template <std::size_t Usual>
std::size_t putField(char* at, std::string_view s, std::size_t most) {
    if (s.size() == Usual) {
        std::memcpy(at, s.data(), Usual);
        return Usual;
    }
    const std::size_t k = std::min(s.size(), most);
    if (k > 0) std::memcpy(at, s.data(), k);
    return k;
}

}  // namespace

bool listableField(std::string_view field, char* out) {
    bool replaced = false;
    for (std::size_t i = 0; i < field.size(); ++i) {
        const bool bad = unlistableByte(field[i]);
        replaced = replaced || bad;
        out[i] = bad ? '_' : field[i];
    }
    return replaced;
}

// Called for every transfer: the line is built in a block with room behind each field, so the
// fields' checks read whole blocks of 16 bytes, and its first 64 bytes are the list line (only
// the first 64 bytes of the date and the time can reach into them).
int writeXferListLine(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                      std::string_view name, char* out) {
    constexpr std::size_t kMost = kListLineLength;
    std::array<char, 4 + kCallerWidth + 1 + kMost + 1 + kMost + 1 + kListNameWidth + 1 + kTailBlock.size() + 32> line;
    char* const p = line.data();
    std::memcpy(p, (upload ? kUploadKind : kDownloadKind).data(), 3);
    p[3] = ',';
    std::size_t n = 4;
    const std::size_t who = std::min(caller.size(), kCallerWidth - 1);
    std::memset(p + n, 0, 32);  // what the check reads behind the field
    if (who > 0) std::memcpy(p + n, caller.data(), who);
    const bool callerReplaced = makeListable(p + n, who) ||
                                (caller.size() > who && unlistable(caller.data() + who, caller.size() - who));
    n += who;
    p[n++] = ' ';
    p[n++] = ',';
    n += putField<10>(p + n, date, kMost);
    p[n++] = ',';
    n += putField<5>(p + n, time, kMost);
    p[n++] = ',';
    const std::size_t file = std::min(name.size(), kListNameWidth);
    std::memset(p + n, 0, 32);
    if (file > 0) std::memcpy(p + n, name.data(), file);
    const bool nameReplaced = makeListable(p + n, file) ||
                              (name.size() > file && unlistable(name.data() + file, name.size() - file));
    n += file;
    p[n++] = ',';
    std::memcpy(p + n, kTailBlock.data(), kTailBlock.size());
    std::memcpy(out, p, kListLineLength);
    return (callerReplaced ? 1 : 0) + (nameReplaced ? 1 : 0);
}

int writeXferListLine(const XferTransfer& t, char* out) {
    const bool upload = t.kind == XferTransfer::Kind::Upload;
    if (!t.userListable || !t.nameListable)
        return writeXferListLine(upload, t.user, t.dateText(), t.timeText(), t.baseName, out);
    // Fields known to be listable: copied as they are.
    std::array<char,
               4 + kCallerWidth + 1 + sizeof t.date + 1 + sizeof t.time + 1 + kListNameWidth + 1 + kTailBlock.size()>
        line;
    char* const p = line.data();
    std::memcpy(p, (upload ? kUploadKind : kDownloadKind).data(), 3);
    p[3] = ',';
    std::size_t n = 4;
    const std::size_t who = std::min(t.user.size(), kCallerWidth - 1);
    if (who > 0) std::memcpy(p + n, t.user.data(), who);
    n += who;
    p[n++] = ' ';
    p[n++] = ',';
    std::memcpy(p + n, t.date, sizeof t.date);
    n += sizeof t.date;
    p[n++] = ',';
    std::memcpy(p + n, t.time, sizeof t.time);
    n += sizeof t.time;
    p[n++] = ',';
    const std::size_t file = std::min(t.baseName.size(), kListNameWidth);
    if (file > 0) std::memcpy(p + n, t.baseName.data(), file);
    n += file;
    p[n++] = ',';
    std::memcpy(p + n, kTailBlock.data(), kTailBlock.size());
    std::memcpy(out, p, kListLineLength);
    return 0;
}

}  // namespace korva
