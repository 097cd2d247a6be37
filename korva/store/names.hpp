// The names of the master's files as the history and the statistics show them: the stored code
// page 437 bytes as UTF-8, and back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korva::cli {

// A name as stored in the master file (code page 437, padded with blanks or zeros) as UTF-8
// without its padding.
std::string displayName(std::string_view stored);

// A caller's name or a whole file name from a log, as text: kept as it is when it is UTF-8 (an
// FTP server's names), else read as code page 437 (a BBS's).
std::string displayText(std::string_view bytes);

// The code page 437 bytes of a UTF-8 name, as the master file stores it (without padding);
// std::nullopt when the text is not UTF-8 or has a character code page 437 lacks.
std::optional<std::string> storedName(std::string_view utf8);

}  // namespace korva::cli
