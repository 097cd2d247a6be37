// The DIR listing's lines: which are file lines, and the columns they give.
#include "common/dir_line.hpp"

#include <gtest/gtest.h>

#include "support/test_support.hpp"

namespace korva::test {
namespace {

// The first character alone decides. Those taken lie between 0 and z in character code, and the
// cases include the neighbours just outside, / and {.
TEST(ParseDirLine, FirstCharacterFilter) {
    struct Case {
        std::string line;
        bool taken;
    };
    const Case cases[] = {
        {"", false},
        {" continued description", false},
        {"!BANG", false},
        {"/SLASH", false},
        {"-----", false},
        {"{BRACE", false},
        {"\x7f"
         "DEL",
         false},
        {"\xe9T\xe9", false},
        {"0DIGIT", true},
        {"9", true},
        {"=====", true},
        {"@AT", true},
        {"[BRACKET", true},
        {"_UNDER", true},
        {"`GRAVE", true},
        {"zlast", true},
        {"A", true},
        {"\tTAB", false},
    };
    for (const auto& c : cases) EXPECT_EQ(parseDirLine(c.line).has_value(), c.taken) << "'" << c.line << "'";
}

TEST(ParseDirLine, Columns) {
    struct Case {
        std::string line, entry;
    };
    // The name is the first 12 characters with their blanks, or fewer when the line is shorter.
    // The date is put together as year, month, day, so 03-15-91 gives 910315. A line that stops
    // early gives what its columns hold: 12/3 has no year, leaving 12 and 3, hence 123.
    const Case cases[] = {
        {"FILE.ZIP    some text  03-15-91 A description", "FILE.ZIP    |0|910315"},
        {"FILE.ZIP    ", "FILE.ZIP    |0|"},
        {"SHORT", "SHORT|0|"},
        {"ABCDEFGHIJKLMNOP", "ABCDEFGHIJKL|0|"},
        // Any separators; only columns 24-25, 27-28 and 30-31 are read.
        {"X                      12/31/99", "X           |0|991231"},
        {"X                      12/31/9", "X           |0|91231"},
        {"X                      12/3", "X           |0|123"},
    };
    for (const auto& c : cases) {
        const auto r = parseDirLine(c.line);
        // Ends the test here, since the next line dereferences the result.
        ASSERT_TRUE(r.has_value()) << c.line;
        EXPECT_EQ(describe(*r), c.entry) << c.line;
    }
}

}  // namespace
}  // namespace korva::test
