#!/usr/bin/env bash
# What an operator sees and keeps at a terminal: a typed line erased across its wrap, a typed
# path that keeps its UTF-8 bytes, keys typed ahead left for the shell, a break while a file is
# read from the terminal, and the rows kept on a terminal of 24 rows.
set -euo pipefail
demo="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT

modes="stty -a | tr ' ' '\\n' | grep -xE -- '-?(icanon|echo|isig)' | tr '\\n' ' '; echo"

# ---- Backspace and Esc on a typed line that has wrapped; the path keeps the bytes typed
tmux_run "clear; '$demo' path; echo rc=\$?"
tmux_wait "Path:"
tmux_type "ABCDEFGHIJ"
tmux_wait "GHIJ"
tmux_keys BSpace BSpace BSpace BSpace BSpace
tmux_wait_gone "GHIJ"
[[ "$(tmux_row 3)" == *"Path: ABCDE" ]] || fail "backspace: row 3 is '$(tmux_row 3)'"
expect_row 4 ""
tmux_type "FGHIJ"
tmux_wait "GHIJ"
tmux_keys Escape
tmux_wait_gone "GHIJ"
[[ "$(tmux_row 3)" == *"Path:" ]] || fail "esc: row 3 is '$(tmux_row 3)'"
expect_row 4 ""
tmux_type "café-€.txt"
tmux_wait ".txt"
# é has a code page 437 glyph, the euro sign has none
[[ "$(tmux_row 3)" == *"Path: café-?" ]] || fail "typed path shown as '$(tmux_row 3)'"
expect_row 4 ".txt"
tmux_keys Enter
tmux_wait_exit
[ -f "$work/café-€.txt" ] || fail "no file named café-€.txt: $(ls "$work")"
[ "$(tmux_row 5)" = "Created, 13 bytes" ] || fail "path length: '$(tmux_row 5)'"
expect_row 6 "rc=0"
echo "ok line input and path"

# ---- keys typed ahead of the program's end stay for the shell
tmux_run "clear; '$demo' keys; echo rc=\$?"
tmux_wait "Keys:"
tmux_type "qecho typed-ahead"
tmux_wait "rc=0"
tmux_keys Enter
tmux_wait "typed-ahead"
tmux_capture | grep -qx "typed-ahead" || fail "the keys typed ahead did not reach the shell"
echo "ok typed ahead"

# ---- a break while a file is read from the terminal (an empty path)
while IFS='|' read -r how code; do
    rm -f "$work/pid"
    tmux_run "clear; '$demo' read '$work/pid'; echo rc=\$?; $modes"
    tmux_wait "Reading standard input"
    tmux_type "one line"
    tmux_keys C-m
    sleep 0.2
    case "$how" in
        ctrl-c) tmux_keys C-c ;;
        *) kill -s "$how" "$(cat "$work/pid")" ;;
    esac
    tmux_wait_exit 5
    tmux_capture | grep -qx "rc=$code" || fail "$how: want rc=$code"
    tmux_capture | grep -qx "isig icanon echo" || fail "$how: terminal modes not restored"
    echo "ok $how while reading"
done <<'CASES'
ctrl-c|130
TERM|143
HUP|129
CASES

# ---- 80 x 24: the rows shown stay, the shell goes on below the last one
_tmux resize-window -t "$KORVA_TMUX_TARGET" -x 80 -y 24
tmux_run "clear; '$demo' bottom; echo rc=\$?"
tmux_wait_exit
# The program's row 24 is followed by the shell's output, not overwritten by it.
[ "$(tmux_capture | grep -A1 -x "Row 24 stays" | tail -1)" = "rc=0" ] || fail "24 rows: the last row shown is lost"
tmux_capture | grep -q "Row 25" && fail "24 rows: the hidden row was drawn"
echo "PASS"
