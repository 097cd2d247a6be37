#include "platform/keys.hpp"

#include "platform/cp437.hpp"

namespace korva {

namespace {

constexpr std::uint8_t kEsc = 0x1B;

// Scan codes of the letters a-z on a PC keyboard, as Alt gives them.
constexpr std::uint8_t kLetterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                          49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

// CSI n ~ : the key numbered n by xterm and the VT220 family.
std::uint8_t tildeKeyScan(int n) {
    switch (n) {
        case 1:
        case 7:
            return scan::kHome;
        case 2:
            return scan::kIns;
        case 3:
            return scan::kDel;
        case 4:
        case 8:
            return scan::kEnd;
        case 5:
            return scan::kPgUp;
        case 6:
            return scan::kPgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return static_cast<std::uint8_t>(scan::kF1 + n - 11);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return static_cast<std::uint8_t>(scan::kF1 + 5 + n - 17);
        case 23:
            return scan::kF11;
        case 24:
            return scan::kF12;
        default:
            return 0;
    }
}

// The final letter of a cursor or function key sequence (CSI or SS3).
std::uint8_t letterKeyScan(std::uint8_t final) {
    switch (final) {
        case 'A':
            return scan::kUp;
        case 'B':
            return scan::kDown;
        case 'C':
            return scan::kRight;
        case 'D':
            return scan::kLeft;
        case 'H':
            return scan::kHome;
        case 'F':
            return scan::kEnd;
        case 'P':
        case 'Q':
        case 'R':
        case 'S':
            return static_cast<std::uint8_t>(scan::kF1 + final - 'P');
        default:
            return 0;
    }
}

}  // namespace

std::uint8_t altLetterScan(std::uint8_t letter) {
    if (letter >= 'a' && letter <= 'z') return kLetterScan[letter - 'a'];
    if (letter >= 'A' && letter <= 'Z') return kLetterScan[letter - 'A'];
    return 0;
}

void KeyDecoder::feed(std::string_view bytes) {
    for (char c : bytes) feed(static_cast<std::uint8_t>(c));
}

void KeyDecoder::feed(std::uint8_t byte) {
    bool afterCr = lastWasCr_;
    lastWasCr_ = false;
    switch (state_) {
        case State::Ground:
            if (byte == '\n' && afterCr) return;  // the LF of a CR LF pair
            ground(byte);
            break;
        case State::Escape:
            escape(byte);
            break;
        case State::Csi:
            csi(byte);
            break;
        case State::CsiLinux:
            // ESC [ [ A-E: F1-F5 of the Linux console; any other final ends the sequence unused.
            state_ = State::Ground;
            if (byte >= 'A' && byte <= 'E') emitScan(static_cast<std::uint8_t>(scan::kF1 + byte - 'A'));
            else if (byte < 0x40 || byte > 0x7E) ground(byte);
            break;
        case State::Ss3:
            ss3(byte);
            break;
        case State::Utf8:
            utf8(byte);
            break;
    }
}

void KeyDecoder::ground(std::uint8_t byte) {
    if (byte == kEsc) {
        state_ = State::Escape;
    } else if (byte == '\r' || byte == '\n') {
        emit(13);
        lastWasCr_ = (byte == '\r');
    } else if (byte == 127 || byte == 8) {
        emit(8);
    } else if (byte == 0) {
        emitScan(3);  // Ctrl-@ (Ctrl-Space), as a PC keyboard gives it
    } else if (byte < 0x80) {
        emit(byte);
    } else if (byte >= 0xC2 && byte <= 0xF4) {
        // Lead byte of a UTF-8 sequence; the bounds of the second byte rule out overlong forms,
        // surrogates and code points above U+10FFFF.
        state_ = State::Utf8;
        nextMin_ = 0x80;
        nextMax_ = 0xBF;
        if (byte <= 0xDF) {
            utf8Left_ = 1;
            codePoint_ = byte & 0x1F;
        } else if (byte <= 0xEF) {
            utf8Left_ = 2;
            codePoint_ = byte & 0x0F;
            if (byte == 0xE0) nextMin_ = 0xA0;
            if (byte == 0xED) nextMax_ = 0x9F;
        } else {
            utf8Left_ = 3;
            codePoint_ = byte & 0x07;
            if (byte == 0xF0) nextMin_ = 0x90;
            if (byte == 0xF4) nextMax_ = 0x8F;
        }
    }
    // Any other byte (a stray continuation byte, C0, C1, F5-FF) is no character: dropped.
}

void KeyDecoder::escape(std::uint8_t byte) {
    if (byte == '[') {
        state_ = State::Csi;
        param_ = 0;
        paramDone_ = false;
        csiOther_ = false;
        csiEmpty_ = true;
    } else if (byte == 'O') {
        state_ = State::Ss3;
    } else if (byte == kEsc) {
        emit(27);  // Esc pressed twice: the first is a key of its own
    } else if (std::uint8_t s = altLetterScan(byte); s != 0) {
        state_ = State::Ground;
        emitScan(s);
    } else {
        // Esc followed at once by some other key: both count.
        state_ = State::Ground;
        emit(27);
        ground(byte);
    }
}

void KeyDecoder::csi(std::uint8_t byte) {
    if (byte == '[' && csiEmpty_) {
        state_ = State::CsiLinux;
    } else if (byte >= '0' && byte <= '9') {
        if (!paramDone_ && param_ < 10000) param_ = param_ * 10 + (byte - '0');
        csiEmpty_ = false;
    } else if (byte == ';' || byte == ':') {
        paramDone_ = true;
        csiEmpty_ = false;
    } else if (byte >= 0x20 && byte <= 0x3F) {
        // Private markers and intermediates: a report or a mode reply, never a key.
        csiOther_ = true;
        csiEmpty_ = false;
    } else if (byte >= 0x40 && byte <= 0x7E) {
        state_ = State::Ground;
        if (!csiOther_) csiFinal(byte);
    } else {
        // A control or 8-bit byte cannot be part of the sequence: drop what was held and take
        // the byte as itself.
        state_ = State::Ground;
        ground(byte);
    }
}

void KeyDecoder::csiFinal(std::uint8_t final) {
    std::uint8_t s = 0;
    if (final == '~') s = tildeKeyScan(param_);
    else if (final == 'Z') s = scan::kShiftTab;
    // CSI 1;m P-S are F1-F4 with modifiers; with another first number it is a cursor position
    // report (CSI row;col R), not a key.
    else if (final >= 'P' && final <= 'S' && param_ > 1) s = 0;
    else s = letterKeyScan(final);
    if (s != 0) emitScan(s);
}

void KeyDecoder::ss3(std::uint8_t byte) {
    if (byte >= 0x30 && byte <= 0x3F) return;  // a modifier some terminals put here
    state_ = State::Ground;
    if (std::uint8_t s = letterKeyScan(byte); s != 0) {
        emitScan(s);
    } else if (byte == 'M') {
        emit(13);  // keypad Enter in application mode
    } else if (byte >= 'j' && byte <= 'y') {
        emit(static_cast<std::uint8_t>("*+,-./0123456789"[byte - 'j']));  // application keypad
    } else if (byte < 0x40 || byte > 0x7E) {
        ground(byte);
    }
}

void KeyDecoder::utf8(std::uint8_t byte) {
    if (byte < nextMin_ || byte > nextMax_) {
        // Not the continuation expected: the unfinished character is dropped.
        state_ = State::Ground;
        ground(byte);
        return;
    }
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    nextMin_ = 0x80;
    nextMax_ = 0xBF;
    if (--utf8Left_ > 0) return;
    state_ = State::Ground;
    const int ch = unicodeToCp437(codePoint_);
    if (ch > 0) emit(static_cast<std::uint8_t>(ch), codePoint_);
    else if (passUnmapped_) emit('?', codePoint_);
}

void KeyDecoder::timeout() {
    switch (state_) {
        case State::Ground:
            return;
        case State::Escape:
            emit(27);
            break;
        case State::Csi:
            // ESC [ and nothing more: Esc followed by '['.  A sequence cut short is dropped.
            if (csiEmpty_) {
                emit(27);
                emit('[');
            }
            break;
        case State::Ss3:
            emitScan(altLetterScan('O'));
            break;
        case State::CsiLinux:
        case State::Utf8:
            break;
    }
    state_ = State::Ground;
}

std::uint8_t KeyDecoder::takeKey() {
    const Out k = out_.front();
    out_.pop_front();
    lastCharacter_ = k.typed;
    return k.key;
}

}  // namespace korva
