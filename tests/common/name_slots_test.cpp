// The name index against the search it replaces: the first entry, from entry 1 on, whose name
// equals the one looked for (all its characters and its length).
#include "common/name_slots.hpp"

#include <gtest/gtest.h>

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

TEST(NameSlots, FindsTheFirstEntryOfANameAsALinearSearchDoes) {
    std::mt19937 rng(1991);
    auto slots = std::make_unique<NameSlots>();
    for (unsigned letters : {2u, 3u, 8u}) {
        slots->clear();
        std::vector<CountedString<12>> table;
        // Ingestion: each line's name is found, or appended as a new entry.
        for (int line = 0; line < 20000 && table.size() < 2800; ++line) {
            const CountedString<12> name = randomName(rng, letters);
            const int want = firstEntryNamed(table, name);
            const NameSlots::Key key = NameSlots::keyOf(name);
            ASSERT_EQ(slots->find(key), want) << "letters " << letters << ", line " << line;
            ASSERT_EQ(slots->findOrAdd(key, static_cast<int>(table.size())), want);
            if (want < 0) table.push_back(name);
        }
        // A name appended a second time (as a DIR import can) is still found at its first entry.
        const std::size_t twice = table.size() / 2;
        table.push_back(table[twice]);
        EXPECT_EQ(slots->findOrAdd(NameSlots::keyOf(table.back()), static_cast<int>(table.size() - 1)),
                  static_cast<int>(twice));
        for (std::size_t k = 0; k < table.size(); ++k)
            EXPECT_EQ(slots->find(NameSlots::keyOf(table[k])), firstEntryNamed(table, table[k]));
    }
}

TEST(NameSlots, FullTableOfSimilarNames) {
    auto slots = std::make_unique<NameSlots>();
    std::vector<CountedString<12>> table;
    for (int k = 0; k < 2800; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "F%06d.ZIP ", k);
        table.emplace_back(name);
        ASSERT_EQ(slots->findOrAdd(NameSlots::keyOf(table.back()), k), -1);
    }
    for (int k = 0; k < 2800; ++k) EXPECT_EQ(slots->find(NameSlots::keyOf(table[static_cast<std::size_t>(k)])), k);
    EXPECT_EQ(slots->find(NameSlots::keyOf(CountedString<12>("F002800.ZIP "))), -1);
    EXPECT_EQ(slots->find(NameSlots::keyOf(CountedString<12>("F000001.ZIP"))), -1);  // one blank short
    // A blank-filled name from a list line and the same characters stored as a text.
    EXPECT_EQ(slots->find(NameSlots::keyOfTwelve("F000042.ZIP ")), 42);
    slots->clear();
    EXPECT_EQ(slots->find(NameSlots::keyOfTwelve("F000042.ZIP ")), -1);
}

}  // namespace
}  // namespace korva
