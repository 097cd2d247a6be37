// The download list: one text line per completed transfer, written by the log converter and
// read by the bulletin generator.  A line is
//
//   (D),CALLER NAME ,MM-DD-YYYY,HH:MM,FILENAME.EXT,y, 0 , 227      (64 characters, then CR LF)
//
// the transfer kind "(D)" (download) or "(U)" (upload), the caller's name with its trailing
// blank, the call's date and time, the file name (at most 12 characters), then a constant tail,
// blank-filled or cut to 64 characters.  Readers find the fields by their commas: the date after
// the second, the name after the fourth.
#pragma once

#include <cstddef>
#include <string_view>

namespace korva {

// Characters of a line as the converter writes it, and characters a reader keeps of a line.
constexpr std::size_t kListLineLength = 64;
constexpr std::size_t kListLineCapacity = 79;
// Characters of the file name field that count.
constexpr std::size_t kListNameWidth = 12;

constexpr std::string_view kDownloadKind = "(D)";
constexpr std::string_view kUploadKind = "(U)";
// The constant fields behind the file name: "y", " 0 " and " 227".
constexpr std::string_view kListLineTail = "y, 0 , 227";

// Whether a three-character kind field is "(D)" (letter 'D') or "(U)" (letter 'U').
constexpr bool isTransferKind(std::string_view kind, char letter) {
    return kind.size() == 3 && kind[0] == '(' && kind[1] == letter && kind[2] == ')';
}

}  // namespace korva
