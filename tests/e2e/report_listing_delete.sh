#!/usr/bin/env bash
# Deleting May's never-downloaded files: the month prompt, a full page of 19 lines of deleted
# records under both headings, the total on the next page, the rewritten master file and its copy.
set -euo pipefail
report="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
source "$here/report_listing_lib.sh"
work="$(mktemp -d)"
trap 'tmux_stop; rm -rf "$work"' EXIT
write_config "$work"
{ numbered_records 57 0 920501; master_record "KEEP.ZIP" 2 920501; master_record "JUNE.ZIP" 0 920601; } >"$work/dlmast.mas"

start_report "$work" "$report"
tmux_type 5
tmux_wait "Enter month to be selected as NN"
expect_row 10 "         Enter month to be selected as NN"
expect_cell 10 10 "E 91 40 0"
tmux_type 5
tmux_keys Enter
tmux_wait "Press any key to continue"

expect_row 1 "                      Deleting files for a selected month"
expect_row 2 "                                      May"
expect_row 3 ""
expect_row 4 "NAME0000.ZIP  05/01/92    NAME0001.ZIP  05/01/92    NAME0002.ZIP  05/01/92"
expect_row 22 "NAME0054.ZIP  05/01/92    NAME0055.ZIP  05/01/92    NAME0056.ZIP  05/01/92"
expect_cell 1 23 "D 92 40 0"
expect_cell 4 1 "N 93 40 0"

tmux_keys Space
tmux_wait "Total records Deleted"
expect_row 2 "                                      May"
expect_row 4 ""
expect_row 5 "Total records Deleted        57"
expect_cell 5 1 "T 91 40 0"
tmux_wait "Press any key to continue"
tmux_keys Space
tmux_wait "[ Main Menu ]"
tmux_type q
tmux_wait "rc=0"

[ "$(stat -c %s "$work/dlmast.mas")" = 44 ] || fail "master file: $(stat -c %s "$work/dlmast.mas") bytes"
[ "$(stat -c %s "$work/dlmast.bac")" = $((59 * 22)) ] || fail "backup: $(stat -c %s "$work/dlmast.bac") bytes"
[ "$(head -c 9 "$work/dlmast.mas" | tail -c 8)" = "KEEP.ZIP" ] || fail "KEEP.ZIP is not the first record left"
echo "PASS"
