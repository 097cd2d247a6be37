#!/usr/bin/env bash
# The demo's coloured cells read back from tmux, keys decoded as PC keys, and the shell prompt on
# the line below the program's last output.
set -euo pipefail
demo="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT

tmux_run "clear; '$demo' keys; echo rc=\$?; stty -a | tr ' ' '\\n' | grep -xE -- '-?(icanon|echo)' | tr '\\n' ' '; echo"
tmux_wait "Keys:"

# row col expected "CHAR FG BG BLINK" (text-mode colour -> SGR: 14 yellow 93, 1 blue 44, ...)
while read -r row col want; do
    got="$(tmux_cell "$row" "$col")"
    [ "$got" = "$want" ] || fail "cell $row,$col: want '$want', got '$got'"
done <<'CELLS'
1 1 K 93 44 0
1 18 o 93 44 0
2 5 R 91 40 0
2 10 B 35 40 1
3 1 G 37 40 0
4 1 ╔ 97 46 0
4 2 ═ 97 46 0
4 4 ░ 97 46 0
4 6 ▓ 97 46 0
6 1 K 92 40 0
CELLS
[ "$(tmux_cursor)" = "7 6 1" ] || fail "cursor after the prompt: $(tmux_cursor)"

tmux_keys Up a F1 End PageDown Delete BSpace Enter Escape
tmux_wait "[27]"
tmux_keys M-x F12 q
tmux_wait_exit
want="Keys: [0:72][97][0:59][0:79][0:81][0:83][8][13][27][0:45][0:134]Done"
[ "$(tmux_row 6)" = "$want" ] || fail "keys: want '$want', got '$(tmux_row 6)'"
[ "$(tmux_cell 6 65)" = "D 97 40 0" ] || fail "Done in white: $(tmux_cell 6 65)"
# The program ended mid-line: the shell goes on at the start of the next line.
[ "$(tmux_row 7)" = "rc=0" ] || fail "exit line: $(tmux_row 7)"
[ "$(tmux_row 8)" = "icanon echo" ] || fail "terminal modes after the run: $(tmux_row 8)"
echo "PASS"
