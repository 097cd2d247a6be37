#!/usr/bin/env bash
# The never-downloaded listing on the screen: a full first page of 21 lines under the title, the
# pause window below it, the second page with the total, and back to the menu.
set -euo pipefail
report="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
source "$here/report_listing_lib.sh"
work="$(mktemp -d)"
trap 'tmux_stop; rm -rf "$work"' EXIT
write_config "$work"
{ numbered_records 63 0 920101; master_record "GOT.ZIP" 4 920101; } >"$work/dlmast.mas"

start_report "$work" "$report"
tmux_type 1
tmux_wait "S - Screen"
tmux_type s
tmux_wait "Press any key to continue"

expect_row 1 "                            Files never Downloaded"
expect_row 2 "NAME0000.ZIP  01/01/92    NAME0001.ZIP  01/01/92    NAME0002.ZIP  01/01/92"
expect_row 22 "NAME0060.ZIP  01/01/92    NAME0061.ZIP  01/01/92    NAME0062.ZIP  01/01/92"
expect_row 24 "│                           Press any key to continue                          │"
expect_cell 1 29 "F 92 40 0"   # light green title
expect_cell 2 1 "N 93 40 0"    # yellow entries
expect_cell 24 29 "P 93 44 0"  # yellow on blue pause text

tmux_keys Space
tmux_wait "Total records"
expect_row 1 "                            Files never Downloaded"
expect_row 2 ""
expect_row 3 "Total records         63"
expect_cell 3 1 "T 91 40 0"    # light red total
tmux_wait "Press any key to continue"

tmux_keys Space
tmux_wait "[ Main Menu ]"
tmux_type q
tmux_wait_exit
tmux_wait "rc=0"
echo "PASS"
