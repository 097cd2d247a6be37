// korva web: the board's statistics as one static page for its web site.
#pragma once

#include <string>
#include <string_view>

#include "korva/night/board.hpp"
#include "platform/clock.hpp"

namespace korva::cli {

// Text for HTML: <, >, &, and both quotes as references; control characters (which no name
// converted from code page 437 holds, but a title or a path might) as U+FFFD.
std::string escapeHtml(std::string_view text);

// Writes DIR/index.html and a page per listed file in DIR/files (DIR created when missing),
// replacing the old pages whole and removing those of files no longer listed, from the board's
// master file and the history at `databasePath` when there is one.  The callers' rankings are on
// the page only `withCallers`.
void writeWebPage(const Board& board, const std::string& databasePath, const std::string& dir, const Clock& clock,
                  bool withCallers = false);

}  // namespace korva::cli
