#!/usr/bin/env bash
# bulletin on the terminal at 80 x 25: its banner in its colours, the progress lines, and the
# shell prompt on the line below its last line once it has ended.
#   bulletin_screen.sh BULLETIN EXAMPLE_BOARD_DIR
set -euo pipefail
bulletin="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
cp "$board"/korva.cfg "$board"/dlmast.mas "$work"/
# A download list of three downloads (64-character lines, CR LF).
for line in "(D),ELLEN MARSH ,03-11-1991,18:47,TIDECHRT.ZIP,y, 0 , 227" \
            "(D),ELLEN MARSH ,03-11-1991,18:47,KNOTS21.ZIP ,y, 0 , 227" \
            "(D),TOBIAS FENWICK ,03-11-1991,20:15,HARBRMAP.ZIP,y, 0 , 227"; do
    printf '%-64s\r\n' "$line"
done >"$work/download.txt"

tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT
tmux_run "clear; '$bulletin'; echo rc=\$?"
# "rc=0", not "rc=": the typed command line itself shows "rc=" until the shell has run it.
tmux_wait "rc=0"

[ "$(tmux_row 1)" = "                          Download Bulletin Generator" ] || fail "banner line 1: '$(tmux_row 1)'"
[ "$(tmux_row 2)" = "                       Written by the korva maintainers" ] || fail "banner line 2: '$(tmux_row 2)'"
# row col expected "CHAR FG BG BLINK": light green, yellow, light cyan on black
while read -r row col want; do
    got="$(tmux_cell "$row" "$col")"
    [ "$got" = "$want" ] || fail "cell $row,$col: want '$want', got '$got'"
done <<'CELLS'
1 27 D 92 40 0
2 24 W 93 40 0
3 15 H 96 40 0
CELLS
[ "$(tmux_row 7)" = "Reading files..         3    Completed" ] || fail "reading line: '$(tmux_row 7)'"

# The last line the program wrote, then the shell right below it.
last=$(tmux_capture | grep -n '^Bye\.\.\.' | cut -d: -f1)
[ -n "$last" ] || fail "no closing line"
[ "$(tmux_row $((last + 1)))" = "rc=0" ] || fail "exit line: '$(tmux_row $((last + 1)))'"
[ "$(tmux_row $((last + 2)))" = "\$" ] || fail "prompt line: '$(tmux_row $((last + 2)))'"
[ "$(tmux_cursor)" = "3 $((last + 2)) 1" ] || fail "cursor after the run: $(tmux_cursor)"

# A list of 60,000 lines (3.8 MB), large enough to be counted on several threads: the terminal
# ends with the same reading line as a list read line by line.
awk 'BEGIN { for (k = 0; k < 60000; ++k)
               printf "%-64s\r\n", sprintf("(D),ELLEN MARSH ,03-11-1991,18:47,F%d.ZIP ,y, 0 , 227", k % 2500) }' \
    >"$work/download.txt"
cp "$board"/dlmast.mas "$work"/
tmux_run "clear; '$bulletin'; echo rc=\$?"
tmux_wait_exit
[ "$(tmux_row 7)" = "Reading files..     60000    Completed" ] || fail "reading line, large list: '$(tmux_row 7)'"
tmux_capture | grep -q '^rc=0$' || fail "large list: $(tmux_capture)"
echo "PASS"
