/*
 * Checks how a KeyDecoder turns terminal bytes into PC key codes: one value for an ordinary key, a
 * 0 and then a scan code for an extended one. The case tables go through a helper that feeds a
 * whole string, pauses included, and only then takes the queued keys. Other tests drive one
 * decoder step by step to watch what it holds between bytes, which character lies behind a key,
 * and how it copes with random input.
 */
#include "platform/keys.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace korva {
namespace {

// The key bytes the decoder gives for `input`; a '|' in `input` stands for a pause (timeout).
std::vector<int> decode(const std::string& input, KeyDecoder& d) {
    for (char c : input) {
        if (c == '|') d.timeout();
        else d.feed(static_cast<std::uint8_t>(c));
    }
    // No pause is added at the end, so a lone Esc stays held in the decoder and is missing here
    // unless the input ends in '|'.
    std::vector<int> out;
    while (d.hasKey()) out.push_back(d.takeKey());
    return out;
}

// A new decoder for each call keeps an open sequence or a remembered CR from leaking into the next
// case.
std::vector<int> decode(const std::string& input) {
    KeyDecoder d;
    return decode(input, d);
}

std::vector<int> ext(int scan) { return {0, scan}; }

struct Case {
    const char* what;
    // A std::string rather than a literal pointer, because the ctrl-@ case is a single zero byte,
    // which would end a C string at once.
    std::string bytes;
    // Compared as a whole, so a surplus code fails too; an empty list means the input must give no
    // key.
    std::vector<int> keys;
};

TEST(KeyDecoder, EscapeSequencesGivePcScanCodes) {
    // Several spellings fold into one key: home comes as ESC [ H, ESC O H, ESC [ 1 ~ or ESC [ 7 ~,
    // each giving 0, 71. A modifier parameter is dropped, so ESC [ 1;5 A gives the same 72 as ESC
    // [ A.
    const Case cases[] = {
        {"up", "\x1b[A", ext(72)},
        {"down", "\x1b[B", ext(80)},
        {"right", "\x1b[C", ext(77)},
        {"left", "\x1b[D", ext(75)},
        {"home", "\x1b[H", ext(71)},
        {"end", "\x1b[F", ext(79)},
        {"ss3 home", "\x1bOH", ext(71)},
        {"ss3 end", "\x1bOF", ext(79)},
        {"ss3 up (application cursor keys)", "\x1bOA", ext(72)},
        {"f1", "\x1bOP", ext(59)},
        {"f2", "\x1bOQ", ext(60)},
        {"f3", "\x1bOR", ext(61)},
        {"f4", "\x1bOS", ext(62)},
        {"vt home", "\x1b[1~", ext(71)},
        {"ins", "\x1b[2~", ext(82)},
        {"del", "\x1b[3~", ext(83)},
        {"vt end", "\x1b[4~", ext(79)},
        {"pgup", "\x1b[5~", ext(73)},
        {"pgdn", "\x1b[6~", ext(81)},
        {"rxvt home", "\x1b[7~", ext(71)},
        {"rxvt end", "\x1b[8~", ext(79)},
        {"vt f1", "\x1b[11~", ext(59)},
        {"f5", "\x1b[15~", ext(63)},
        {"f6", "\x1b[17~", ext(64)},
        {"f7", "\x1b[18~", ext(65)},
        {"f8", "\x1b[19~", ext(66)},
        {"f9", "\x1b[20~", ext(67)},
        {"f10", "\x1b[21~", ext(68)},
        {"f11", "\x1b[23~", ext(133)},
        {"f12", "\x1b[24~", ext(134)},
        {"linux console f1", "\x1b[[A", ext(59)},
        {"linux console f5", "\x1b[[E", ext(63)},
        {"ctrl+up maps to up", "\x1b[1;5A", ext(72)},
        {"shift+del maps to del", "\x1b[3;2~", ext(83)},
        {"shift+f1 maps to f1", "\x1b[1;2P", ext(59)},
        {"ctrl+f5 maps to f5", "\x1b[15;5~", ext(63)},
        {"shift+tab", "\x1b[Z", ext(15)},
        {"two keys in one read", "\x1b[A\x1b[B", {0, 72, 0, 80}},
        {"keypad enter", "\x1bOM", {13}},
        {"keypad digit", "\x1bOq", {'1'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, EscAltAndThePause) {
    // ESC O and ESC [ may open a sequence, so only the pause settles them: the first becomes
    // alt+O, the second two plain keys. Some literals are split because \x takes every hex digit
    // that follows, and "\x1ba" would be read as one escape.
    const Case cases[] = {
        {"esc after a pause", "\x1b|", {27}},
        {"esc twice", "\x1b\x1b|", {27, 27}},
        {"esc, pause, letter", "\x1b|a", {27, 'a'}},
        {"alt+a",
         "\x1b"
         "a",
         ext(30)},
        {"alt+A",
         "\x1b"
         "A",
         ext(30)},
        {"alt+q", "\x1bq", ext(16)},
        {"alt+m", "\x1bm", ext(50)},
        {"alt+z", "\x1bz", ext(44)},
        {"alt+x", "\x1bx", ext(45)},
        {"alt+O after a pause", "\x1bO|", ext(24)},
        {"esc [ after a pause", "\x1b[|", {27, '['}},
        {"esc then a digit",
         "\x1b"
         "1",
         {27, '1'}},
        {"esc then enter", "\x1b\r", {27, 13}},
        {"a sequence cut short is dropped", "\x1b[1;5|x", {'x'}},
        {"esc inside a sequence starts a new one", "\x1b[1;5\x1b[A", ext(72)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
    // The trailing x shows where swallowing stops: losing it means too much was eaten, extra keys
    // mean too little. The huge parameter has twenty digits, more than 64 bits hold, and must not
    // turn into some known key.
    const Case cases[] = {
        {"device attributes reply", "\x1b[?1;2cx", {'x'}},
        {"sgr mouse report", "\x1b[<0;10;5Mx", {'x'}},
        {"focus in", "\x1b[Ix", {'x'}},
        {"unknown tilde key", "\x1b[99~x", {'x'}},
        {"bracketed paste marks", "\x1b[200~ab\x1b[201~", {'a', 'b'}},
        {"cursor position report", "\x1b[12;40Rx", {'x'}},
        {"huge parameter", "\x1b[99999999999999999999~x", {'x'}},
        {"unknown ss3 key", "\x1bOzx", {'x'}},
        {"unknown linux console key", "\x1b[[Zx", {'x'}},
        {"intermediate byte", "\x1b[1 qx", {'x'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, BackspaceEnterAndControlBytes) {
    // An LF is absorbed only directly after a CR: "\r\n" gives one 13, but "\ra\n" gives 13, 'a',
    // 13.
    const Case cases[] = {
        {"plain text", "ab Z", {'a', 'b', ' ', 'Z'}},
        {"del is backspace", "\x7f", {8}},
        {"bs is backspace", "\b", {8}},
        {"cr", "\r", {13}},
        {"lf", "\n", {13}},
        {"cr lf is one enter", "\r\n", {13}},
        {"two crs", "\r\r", {13, 13}},
        {"two lfs", "\n\n", {13, 13}},
        {"lf after cr and a key is an enter", "\ra\n", {13, 'a', 13}},
        {"lf after cr and a sequence is an enter", "\r\x1b[A\n", {13, 0, 72, 13}},
        {"tab and ctrl-z pass", "\t\x1a", {9, 26}},
        {"ctrl-@", std::string(1, '\0'), ext(3)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, Utf8IsMappedToCodePage437) {
    // Each character gives at most one key, however many bytes it takes: C3 A9 is U+00E9, which
    // becomes 130.
    const Case cases[] = {
        {"e acute", "\xC3\xA9", {130}},
        {"sharp s", "\xC3\x9F", {225}},
        {"pound", "\xC2\xA3", {156}},
        {"light shade", "\xE2\x96\x91", {176}},
        {"double frame corner", "\xE2\x95\x94", {201}},
        {"no code page 437 code: euro", "\xE2\x82\xAC", {}},
        {"no code page 437 code: emoji", "\xF0\x9F\x98\x80", {}},
        {"mixed",
         "a\xC3\xA9"
         "b",
         {'a', 130, 'b'}},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, TheCharacterTypedBehindEachKey) {
    KeyDecoder d;
    d.passUnmapped(true);
    d.feed("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\x1b[A");
    struct Out {
        int key;
        char32_t typed;
    };
    // Characters without a code page 437 code give "?" while they are passed.
    const Out want[] = {{'a', 0}, {130, 0xE9}, {'?', 0x20AC}, {'?', 0x1F600}, {0, 0}, {72, 0}};
    // lastCharacter() is read after takeKey() because it describes the key just taken. The arrow
    // takes two rounds, one for its 0 and one for 72.
    for (const auto& w : want) {
        ASSERT_TRUE(d.hasKey());
        EXPECT_EQ(d.takeKey(), w.key);
        EXPECT_EQ(d.lastCharacter(), w.typed);
    }
    EXPECT_FALSE(d.hasKey());
    d.passUnmapped(false);
    EXPECT_EQ(decode("\xE2\x82\xACx", d), std::vector<int>{'x'});
}

TEST(KeyDecoder, InvalidUtf8IsDropped) {
    // The byte that cuts a character short still counts: C3 is dropped but its x arrives, and an
    // Esc opens its own sequence. C0 AF would come out as '/' if overlong forms were accepted.
    const Case cases[] = {
        {"stray continuation", "\x80x", {'x'}},
        {"invalid lead byte", "\xFFx", {'x'}},
        {"overlong slash", "\xC0\xAFx", {'x'}},
        {"overlong three bytes", "\xE0\x80\xAFx", {'x'}},
        {"surrogate", "\xED\xA0\x80x", {'x'}},
        {"above U+10FFFF", "\xF4\x90\x80\x80x", {'x'}},
        {"lead without continuation", "\xC3x", {'x'}},
        {"cut short by a pause", "\xE2\x96|x", {'x'}},
        {"cut short by an escape", "\xE2\x1b[A", ext(72)},
    };
    for (const auto& c : cases) EXPECT_EQ(decode(c.bytes), c.keys) << c.what;
}

TEST(KeyDecoder, PendingWhileASequenceIsOpen) {
    KeyDecoder d;
    EXPECT_FALSE(d.pending());
    d.feed(0x1B);
    EXPECT_TRUE(d.pending());
    EXPECT_FALSE(d.hasKey());
    d.feed('[');
    d.feed('1');
    EXPECT_TRUE(d.pending());
    d.feed('~');
    EXPECT_FALSE(d.pending());
    // Taking home's two codes here keeps them from upsetting the hasKey() checks below.
    EXPECT_EQ(decode("", d), ext(71));
    d.feed(0xE2);
    EXPECT_TRUE(d.pending());
    d.timeout();
    EXPECT_FALSE(d.pending());
    EXPECT_FALSE(d.hasKey());
    d.timeout();  // a pause with nothing held gives nothing
    EXPECT_FALSE(d.hasKey());
}

// Random bytes and pauses never break the decoder: every 0 it gives is followed by a known scan
// code, and it always comes back to its ground state.
TEST(KeyDecoder, GarbageNeverGivesAHalfKey) {
    // A scan code newly given by the decoder must be added here too, or this test can fail on it.
    const std::set<int> scans = {3,  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 30, 31, 32,  33, 34,
                                 35, 36, 37, 38, 44, 45, 46, 47, 48, 49, 50, 59, 60, 61, 62,  63, 64,
                                 65, 66, 67, 68, 71, 72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};
    // The fixed seed makes a failure repeat with the same bytes.
    std::mt19937 rng(2024);
    // Bytes weighted towards the ones that open or continue sequences.
    const std::string interesting = "\x1b[O;0123456789~ABCDHFPQRSZ\r\n\x7f\x80\xBF\xC3\xE2\xF0";
    KeyDecoder d;
    std::vector<int> out;
    for (int i = 0; i < 200000; ++i) {
        unsigned r = rng();
        if (r % 97 == 0) d.timeout();
        else if (r % 3 == 0) d.feed(static_cast<std::uint8_t>(rng()));
        else d.feed(static_cast<std::uint8_t>(interesting[rng() % interesting.size()]));
        while (d.hasKey()) out.push_back(d.takeKey());
    }
    // Closes whatever the last random bytes left open, so that pending() must now be false.
    d.timeout();
    EXPECT_FALSE(d.pending());
    while (d.hasKey()) out.push_back(d.takeKey());
    ASSERT_FALSE(out.empty());
    // Walks key by key: in {97, 0, 72, 13} the 0 at index 1 checks 72 and the walk goes on at 13.
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (out[i] != 0) continue;
        // Must come before the lookup below, which would otherwise read past the end.
        ASSERT_LT(i + 1, out.size()) << "a 0 without its scan code at the end";
        ASSERT_TRUE(scans.count(out[i + 1])) << "unknown scan code " << out[i + 1];
        ++i;
    }
}

}  // namespace
}  // namespace korva
