// The computed exchange passes against the passes themselves: the same number of passes, the
// same lengths shown after each, the same final order (equal keys included), on random tables
// with many equal keys, for both sorts of the table.
#include "common/exchange_passes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/master.hpp"
#include "common/text.hpp"
#include "support/test_support.hpp"

namespace korva {
namespace {

constexpr std::size_t kTable = 2800;

struct Entry {
    MasterRecord record;
    int id = 0;  // where the entry stood before sorting: tells equal keys apart
};

bool namesOutOfOrder(const Entry& a, const Entry& b) {
    return compareText(a.record.fileName.view(), b.record.fileName.view()) > 0;
}
bool downloadsOutOfOrder(const Entry& a, const Entry& b) { return a.record.downloads < b.record.downloads; }

struct Outcome {
    std::vector<int> ids;      // final order
    std::vector<int> lengths;  // the length shown after each pass
    bool operator==(const Outcome&) const = default;
};

// The passes as the sort steps run them.
template <typename OutOfOrder>
Outcome runPasses(std::vector<Entry> t, OutOfOrder outOfOrder) {
    Outcome o;
    int length = static_cast<int>(t.size());
    bool exchanged = false;
    do {
        exchanged = false;
        for (int i = 0; i < length - 1; ++i) {
            if (outOfOrder(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i) + 1])) {
                std::swap(t[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i) + 1]);
                exchanged = true;
            }
        }
        if (length > 1) --length;
        o.lengths.push_back(length);
    } while (exchanged);
    for (const Entry& e : t) o.ids.push_back(e.id);
    return o;
}

template <typename OutOfOrder>
Outcome computePasses(ExchangePasses<kTable>& passes, std::vector<Entry> t, OutOfOrder outOfOrder) {
    const int count = passes.compute(std::span<const Entry>(t), outOfOrder);
    passes.apply(std::span<Entry>(t));
    Outcome o;
    const int n = static_cast<int>(t.size());
    for (int pass = 1; pass <= count; ++pass) o.lengths.push_back(ExchangePasses<kTable>::lengthAfterPass(n, pass));
    for (const Entry& e : t) o.ids.push_back(e.id);
    return o;
}

// Names of 0 to 12 characters over three letters (many equal names, many prefixes of others)
// and counts over a few values, negative ones included.
std::vector<Entry> randomTable(std::mt19937& rng, std::size_t n, int letters, int counts) {
    std::vector<Entry> t(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::string name(rng() % 13, ' ');
        for (char& c : name) c = static_cast<char>('A' + rng() % static_cast<unsigned>(letters));
        t[k].record.fileName = name;
        t[k].record.downloads = static_cast<std::int16_t>(static_cast<int>(rng() % static_cast<unsigned>(counts)) - 2);
        t[k].id = static_cast<int>(k);
    }
    return t;
}

// Orders the table as the quicksort would come close to: sorted, then a few neighbours and a
// few distant entries exchanged.
void nearlySorted(std::mt19937& rng, std::vector<Entry>& t, bool byName) {
    std::stable_sort(t.begin(), t.end(), [byName](const Entry& a, const Entry& b) {
        return byName ? namesOutOfOrder(b, a) : downloadsOutOfOrder(b, a);
    });
    if (t.size() < 2) return;
    for (std::size_t k = 0; k < t.size() / 10 + 1; ++k) {
        const std::size_t i = rng() % t.size(), j = k % 2 == 0 ? std::min(i + 1, t.size() - 1) : rng() % t.size();
        std::swap(t[i], t[j]);
    }
}

void expectSame(ExchangePasses<kTable>& passes, const std::vector<Entry>& t, const std::string& what) {
    EXPECT_EQ(runPasses(t, namesOutOfOrder), computePasses(passes, t, namesOutOfOrder)) << what << ", by name";
    EXPECT_EQ(runPasses(t, downloadsOutOfOrder), computePasses(passes, t, downloadsOutOfOrder)) << what << ", by count";
}

TEST(ExchangePasses, EqualToRunningThePassesOnRandomTables) {
    auto passes = std::make_unique<ExchangePasses<kTable>>();
    std::mt19937 rng(1991);
    for (std::size_t n : {0, 1, 2, 3, 4, 5, 8, 17, 64, 100, 333}) {
        for (int trial = 0; trial < 40; ++trial) {
            const int letters = 1 + trial % 3, counts = 1 + trial % 7;
            std::vector<Entry> t = randomTable(rng, n, letters, counts);
            const std::string what = "n " + std::to_string(n) + ", trial " + std::to_string(trial);
            expectSame(*passes, t, what + ", random");
            nearlySorted(rng, t, trial % 2 == 0);
            expectSame(*passes, t, what + ", nearly sorted");
            std::reverse(t.begin(), t.end());
            expectSame(*passes, t, what + ", reversed");
        }
    }
}

TEST(ExchangePasses, EqualToRunningThePassesOnFullTables) {
    auto passes = std::make_unique<ExchangePasses<kTable>>();
    std::mt19937 rng(2800);
    for (int trial = 0; trial < 6; ++trial) {
        std::vector<Entry> t = randomTable(rng, kTable, 2 + trial % 2, trial < 3 ? 5 : 400);
        expectSame(*passes, t, "full table, random " + std::to_string(trial));
        nearlySorted(rng, t, trial % 2 == 0);
        expectSame(*passes, t, "full table, nearly sorted " + std::to_string(trial));
    }
}

// The quicksort leaves the names C, D, B, A as A, C, B, D: one pass exchanges C and B (3 shown),
// the second exchanges nothing (2 shown).  A table in order takes one pass.
TEST(ExchangePasses, PassCountsOfSmallTables) {
    auto passes = std::make_unique<ExchangePasses<kTable>>();
    std::vector<Entry> t(4);
    const char* names[] = {"A", "C", "B", "D"};
    for (int k = 0; k < 4; ++k) t[static_cast<std::size_t>(k)] = {test::record(names[k], 0, ""), k};
    const Outcome o = computePasses(*passes, t, namesOutOfOrder);
    EXPECT_EQ(o.lengths, (std::vector<int>{3, 2}));
    EXPECT_EQ(o.ids, (std::vector<int>{0, 2, 1, 3}));

    std::swap(t[1], t[2]);
    EXPECT_EQ(computePasses(*passes, t, namesOutOfOrder).lengths, (std::vector<int>{3}));
    EXPECT_EQ(computePasses(*passes, std::vector<Entry>{}, namesOutOfOrder).lengths, (std::vector<int>{0}));
    EXPECT_EQ(computePasses(*passes, std::vector<Entry>(1), namesOutOfOrder).lengths, (std::vector<int>{1}));
}

}  // namespace
}  // namespace korva
