#!/usr/bin/env bash
# bulletin on the terminal while another run holds the master file's lock: the wait and its
# seconds on the screen, then, once the lock is free, the same progress lines as without a wait;
# and a wait that runs out: exit status 75 and the reason below the restored terminal.
#   bulletin_lock_wait.sh BULLETIN EXAMPLE_BOARD_DIR
set -euo pipefail
bulletin="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
cp "$board"/korva.cfg "$board"/dlmast.mas "$work"/
printf '%-64s\r\n' "(D),ELLEN MARSH ,03-11-1991,18:47,TIDECHRT.ZIP,y, 0 , 227" >"$work/download.txt"

tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT

# run_while_locked HOLD WAIT: another run holds the lock for HOLD seconds while bulletin starts
# on the terminal, waiting WAIT seconds at most.
run_while_locked() {
    hold_lock "$work/dlmast.mas.lock" "$1"
    tmux_run "clear; KORVA_LOCK_WAIT_SECONDS=$2 '$bulletin'; echo rc=\$?"
}

run_while_locked 2 30
tmux_wait "Master file in use, waiting"
case "$(tmux_row 6)" in
    "Master file in use, waiting "[23][0-9]) ;;
    *) fail "wait line: '$(tmux_row 6)'" ;;
esac
wait "$holder"
tmux_wait_exit
[ "$(tmux_row 6)" = "Backing up Master file..... Completed" ] || fail "row 6 after the wait: '$(tmux_row 6)'"
[ "$(tmux_row 9)" = "Writting output file....Completed" ] || fail "row 9 after the wait: '$(tmux_row 9)'"
[ "$(tmux_row 14)" = "rc=0" ] || fail "exit: '$(tmux_row 14)'"
echo "ok wait"

# A wait that runs out.
run_while_locked 3 1
tmux_wait_exit
[ "$(tmux_row 6)" = "Master file in use, waiting  1" ] || fail "wait line: '$(tmux_row 6)'"
[ "$(tmux_row 7)" = "bulletin: dlmast.mas is in use by another run" ] || fail "reason: '$(tmux_row 7)'"
[ "$(tmux_row 8)" = "rc=75" ] || fail "exit: '$(tmux_row 8)'"
wait "$holder"
echo "PASS"
