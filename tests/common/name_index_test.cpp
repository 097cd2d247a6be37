// The name index against the search it replaces: the first entry, from entry 1 on, whose name
// equals the one looked for (all its characters and its length).
#include "common/name_index.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace korva {
namespace {

int firstEntryNamed(const std::vector<CountedString<12>>& table, const CountedString<12>& name) {
    for (std::size_t k = 0; k < table.size(); ++k)
        if (table[k] == name) return static_cast<int>(k);
    return -1;
}

// Names of 0 to 12 characters from a few letters, a blank and a zero byte: many equal names,
// names that are prefixes of others, names that differ only in their length or last character.
CountedString<12> randomName(std::mt19937& rng, unsigned letters) {
    static const char kChars[] = {'A', 'B', ' ', '\0', 'Z', '.', '1', '9'};
    std::string s(rng() % 13, ' ');
    for (char& c : s) c = kChars[rng() % letters];
    return CountedString<12>(s);
}

TEST(NameIndex, FindsTheFirstEntryOfANameAsALinearSearchDoes) {
    std::mt19937 rng(1991);
    auto index = std::make_unique<NameIndex>();
    for (unsigned letters : {2u, 3u, 8u}) {
        index->clear();
        std::vector<CountedString<12>> table;
        // Ingestion: each line's name is found, or appended as a new entry.
        for (int line = 0; line < 20000 && table.size() < NameIndex::kCapacity; ++line) {
            const CountedString<12> name = randomName(rng, letters);
            const int want = firstEntryNamed(table, name);
            ASSERT_EQ(index->find(name), want) << "letters " << letters << ", line " << line;
            if (want < 0) {
                table.push_back(name);
                index->add(name, 0);
            }
        }
        // A name appended a second time (as a DIR import can) is still found at its first entry.
        const std::size_t twice = table.size() / 2;
        table.push_back(table[twice]);
        index->add(table.back(), 0);
        EXPECT_EQ(index->size(), static_cast<int>(table.size()));
        for (const auto& name : table) EXPECT_EQ(index->find(name), firstEntryNamed(table, name));
    }
}

TEST(NameIndex, FullTableOfSimilarNames) {
    auto index = std::make_unique<NameIndex>();
    for (int k = 0; k < NameIndex::kCapacity; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.ZIP ", k);
        index->add(CountedString<12>(name), 0);
    }
    char name[16];
    for (int k = 0; k < NameIndex::kCapacity; ++k) {
        std::snprintf(name, sizeof name, "F%06d.ZIP ", k);
        EXPECT_EQ(index->find(CountedString<12>(name)), k);
    }
    EXPECT_EQ(index->find(CountedString<12>("F002800.ZIP ")), -1);
    EXPECT_EQ(index->find(CountedString<12>("F000001.ZIP")), -1);  // one blank short
    index->clear();
    EXPECT_EQ(index->find(CountedString<12>("F000042.ZIP ")), -1);
    EXPECT_EQ(index->size(), 0);
}

}  // namespace
}  // namespace korva
