// Decoding of the bytes a terminal sends into PC keys.  The decoder does no I/O: it is fed the
// bytes as they arrive and told when a pause has passed, and hands out key bytes as the keyboard
// of a PC gives them: a character, or 0 followed by the scan code of a key without a character.
#pragma once

#include <cstdint>
#include <deque>
#include <string_view>

namespace korva {

// PC scan codes of the keys without a character.
namespace scan {
constexpr std::uint8_t kF1 = 59;  // F1-F10 are 59-68
constexpr std::uint8_t kHome = 71;
constexpr std::uint8_t kUp = 72;
constexpr std::uint8_t kPgUp = 73;
constexpr std::uint8_t kLeft = 75;
constexpr std::uint8_t kRight = 77;
constexpr std::uint8_t kEnd = 79;
constexpr std::uint8_t kDown = 80;
constexpr std::uint8_t kPgDn = 81;
constexpr std::uint8_t kIns = 82;
constexpr std::uint8_t kDel = 83;
constexpr std::uint8_t kF11 = 133;
constexpr std::uint8_t kF12 = 134;
constexpr std::uint8_t kShiftTab = 15;
}  // namespace scan

// How long a lone Esc waits for the rest of an escape sequence before it counts as the Esc key.
constexpr int kEscapeTimeoutMs = 50;

// The PC scan code Alt gives with a letter (either case), or 0 for anything else.
std::uint8_t altLetterScan(std::uint8_t letter);

// Turns terminal input into PC keys:
// - ESC sequences of xterm and VT terminals (CSI A/B/C/D/H/F/Z, CSI n ~, SS3 P/Q/R/S/H/F/A-D, the
//   Linux console's CSI [ A-E), modifiers ignored, give 0 and the scan code; any other complete
//   sequence (mouse, focus, replies) is swallowed whole;
// - ESC followed by a letter is Alt+letter (0 and the letter's scan code); ESC followed by
//   nothing for a pause (timeout()) is Esc (27);
// - 127 and 8 are Backspace (8); CR and LF are Enter (13), a LF right after a CR is skipped;
// - UTF-8 is mapped to code page 437; characters without a code there and invalid byte
//   sequences are dropped.  With passUnmapped, a character without a code gives "?" instead,
//   and lastCharacter() tells the character typed behind each key, for line input that keeps
//   the text as typed.
class KeyDecoder {
public:
    // Characters without a code page 437 code give "?" (true) or nothing (false, the default).
    void passUnmapped(bool on) { passUnmapped_ = on; }
    // The character typed for the key byte last taken, when it came as UTF-8 of more than one
    // byte; 0 for everything else (the key byte is then what was typed).
    char32_t lastCharacter() const { return lastCharacter_; }

    void feed(std::uint8_t byte);
    void feed(std::string_view bytes);
    // No byte came for kEscapeTimeoutMs: a held ESC becomes the Esc key (or Alt with what came
    // after it), an unfinished UTF-8 character is dropped.
    void timeout();

    // Bytes are held that the next bytes or a timeout will decide.
    bool pending() const { return state_ != State::Ground; }
    bool hasKey() const { return !out_.empty(); }
    // The next key byte; only when hasKey().
    std::uint8_t takeKey();

private:
    enum class State { Ground, Escape, Csi, CsiLinux, Ss3, Utf8 };

    void ground(std::uint8_t byte);
    void escape(std::uint8_t byte);
    void csi(std::uint8_t byte);
    void csiFinal(std::uint8_t final);
    void ss3(std::uint8_t byte);
    void utf8(std::uint8_t byte);
    void emit(std::uint8_t ch, char32_t typed = 0) { out_.push_back({ch, typed}); }
    void emitScan(std::uint8_t code) {
        out_.push_back({0, 0});
        out_.push_back({code, 0});
    }

    struct Out {
        std::uint8_t key;
        char32_t typed;  // the UTF-8 character behind a key, or 0
    };

    State state_ = State::Ground;
    bool lastWasCr_ = false;
    // CSI: the first parameter (saturated), whether a parameter or intermediate was seen, and
    // whether the sequence is private (a '<', '=', '>' or '?' marker) and so never a key.
    int param_ = 0;
    bool paramDone_ = false;
    bool csiOther_ = false;
    bool csiEmpty_ = true;
    // UTF-8: the code point so far, continuation bytes still expected, bounds for the next one.
    char32_t codePoint_ = 0;
    int utf8Left_ = 0;
    std::uint8_t nextMin_ = 0x80, nextMax_ = 0xBF;
    std::deque<Out> out_;
    bool passUnmapped_ = false;
    char32_t lastCharacter_ = 0;
};

}  // namespace korva
