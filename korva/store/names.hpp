// The names of the master's files as the history and the statistics show them: the stored code
// page 437 bytes as UTF-8, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korva::cli {

// A name as stored in the master file, without its padding (blanks or zeros), as UTF-8: the bytes
// themselves when they are valid UTF-8 without a control character (FTP names mostly are), else
// read as code page 437 (the BBS's own names), whose glyphs stand for the control codes too.
std::string displayName(std::string_view stored);

// A caller's name or a whole file name from a log, as text, by displayName's rule without the
// padding: kept as it is when it is UTF-8 without a control character (an FTP server's names),
// else read as code page 437 (a BBS's).
std::string displayText(std::string_view bytes);

// Whether `text` is valid UTF-8 (no overlong form, no surrogate, nothing above U+10FFFF).
bool isUtf8(std::string_view text);

// A name or path as it may be written to a terminal or a log: every control character (0-31, 127,
// and U+0080 to U+009F, which a terminal may take for the 8-bit controls) and every byte that is
// not part of valid UTF-8 is written as \xHH, so that no name can move the cursor, clear the
// screen, retitle the window or ask the terminal to answer.
std::string escapeControls(std::string_view text);

// The code page 437 bytes of a UTF-8 name, as the master file stores it (without padding);
// std::nullopt when the text is not UTF-8 or has a character code page 437 lacks.
std::optional<std::string> storedName(std::string_view utf8);

}  // namespace korva::cli
