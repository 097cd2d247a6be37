// The FTP servers' transfer log (xferlog): one line per transfer,
//
//   current-time transfer-time remote-host file-size filename transfer-type special-action-flag
//   direction access-mode username service-name authentication-method authenticated-user-id
//   completion-status
//
// where current-time is "Wed Dec 22 06:50:01 2026" (five words, a four-digit year).  A file name
// may hold blanks: the nine fields behind it are taken from the end of the line.  A line is
// taken apart where it lies: the transfer's name and user are views into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korva {

struct XferTransfer {
    enum class Kind { Download, Upload, Incomplete, Deleted };
    Kind kind = Kind::Download;
    char date[10] = {};         // MM-DD-YYYY, as the download list writes it
    char time[5] = {};          // HH:MM
    std::uint32_t day = 0;      // YYYYMMDD
    std::string_view baseName;  // the file name after its last '/', as the line holds it
    std::string_view user;      // the user field (an anonymous login's is the password it gave)
    std::int64_t bytes = 0;     // the file-size field (0 when it is not a number)
    bool anonymous = false;     // access mode "a": an anonymous login
    bool userListable = true;   // the user holds no byte the download list cannot carry (see listableField)
    bool nameListable = true;   // nor does the base name
    std::string_view dateText() const { return {date, sizeof date}; }
    std::string_view timeText() const { return {time, sizeof time}; }
};

enum class XferLine {
    Transfer,        // `out` holds the transfer
    NotOne,          // too few fields, an unknown direction or completion status, no file name, no date
    ImpossibleDate,  // a date that is no calendar day, or a year outside 1980-2079
};

// One xferlog line taken apart into `out`, whose views point into `line`.  Only a Transfer fills
// `out`; after another result its fields mean nothing.
XferLine parseXferLine(std::string_view line, XferTransfer& out);

// Whether YYYY-MM-DD is a calendar day of the years 1980-2079, the years the download list's
// two-digit years and the master file's dates can tell apart.
bool isListableDay(int year, int month, int day);

// The download-list line's width, and what an FTP name or user becomes in it: a comma (which
// would shift the fields behind it) and every control byte (0-31; a byte 26 would end the list)
// become "_".  Returns whether any byte was replaced.
bool listableField(std::string_view field, char* out);

// The download-list line of a transfer into `out` (64 bytes, no line end): kind, caller, date,
// time and name as fields, each cut to its width (caller 25 with its trailing blank, name 12),
// then the constant tail, blank-filled or cut.  The caller and the name are made listable (see
// listableField); returns how many of the two had a byte replaced.
int writeXferListLine(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                      std::string_view name, char* out);

// The same for a transfer as parseXferLine gives it (upload or not, its user, date, time and base
// name): the parser has already looked for the bytes to replace.
int writeXferListLine(const XferTransfer& t, char* out);

}  // namespace korva
