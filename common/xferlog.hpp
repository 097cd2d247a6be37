// The FTP servers' transfer log (xferlog): one line per transfer,
//
//   current-time transfer-time remote-host file-size filename transfer-type special-action-flag
//   direction access-mode username service-name authentication-method authenticated-user-id
//   completion-status
//
// where current-time is "Wed Dec 22 06:50:01 2026" (five words, a four-digit year).  A file name
// may hold blanks: the nine fields behind it are taken from the end of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korva {

struct XferTransfer {
    enum class Kind { Download, Upload, Incomplete, Deleted };
    Kind kind = Kind::Download;
    std::string date;      // MM-DD-YYYY, as the download list writes it
    std::string time;      // HH:MM
    std::string baseName;  // the file name after its last '/'
    std::string user;
    std::int64_t bytes = 0;  // the file-size field (0 when it is not a number)
    bool anonymous = false;  // access mode "a": an anonymous login, whose user field is a password
};

// One xferlog line; std::nullopt when it is not one (too few fields, a date that cannot be read,
// an unknown direction or completion status).
std::optional<XferTransfer> parseXferLine(std::string_view line);

// The download-list line of a transfer: kind, caller, date, time and name as fields, each cut to
// its width (caller 25 with its trailing blank, name 12), then the constant tail, blank-filled or
// cut to 64 characters.  No line end.
std::string formatListLine(bool upload, std::string_view caller, std::string_view date, std::string_view time,
                           std::string_view name);

}  // namespace korva
