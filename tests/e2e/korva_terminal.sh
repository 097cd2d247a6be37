#!/usr/bin/env bash
# korva on a real terminal (tmux, 80 x 25, a UTF-8 locale): trend's bars are block characters and
# follow the terminal's width, and prune asks before it removes anything.
#   korva_terminal.sh KORVA EXAMPLE_BOARD_DIR
set -euo pipefail
korva="$1"
board="$2"
source "$(dirname "$0")/tmux_lib.sh"
work="$(mktemp -d)"
cp "$board"/korva.cfg "$board"/dlmast.mas "$work"/
# Two calls of the last days: 2 downloads of TIDECHRT.ZIP three days ago and 1 today.
call() {  # DATE DOWNLOADS
    printf '%s\r\n' "*****************************************************************"
    printf '%s  10:00   ELLEN MARSH          Millbrook, ME       2400 baud\r\n' "$1"
    for _ in $(seq "$2"); do printf '      (D) TIDECHRT.ZIP  42112 bytes\r\n'; done
}
{ call "$(date -d '3 days ago' +%m-%d-%y)" 2; call "$(date +%m-%d-%y)" 1; } >"$work/callers.log"
(cd "$work" && "$korva" nightly --callers-log callers.log 2>/dev/null) || { echo "korva nightly failed"; exit 1; }

tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT
day() { date -d "$1" +%F; }
blocks() { printf '%*s' "$1" '' | sed 's/ /█/g'; }

tmux_run "clear; '$korva' trend TIDECHRT.ZIP --by day; echo step1 rc=\$?"
tmux_wait "step1 rc=0"
expect_row 1 "TIDECHRT.ZIP: downloads per day"
# 80 columns less the last: 10 + 2 + 1 + 2 and 64 cells for the most downloads.
expect_row 2 "$(day '3 days ago')  2  $(blocks 64)"
expect_row 3 "$(day '2 days ago')  0"
expect_row 5 "$(day today)  1  $(blocks 32)"

# A narrower terminal, shorter bars.
_tmux resize-window -t "$KORVA_TMUX_TARGET" -x 60 -y 25
tmux_run "clear; '$korva' trend TIDECHRT.ZIP --by day; echo step2 rc=\$?"
tmux_wait "step2 rc=0"
expect_row 2 "$(day '3 days ago')  2  $(blocks 44)"
_tmux resize-window -t "$KORVA_TMUX_TARGET" -x 80 -y 25

# prune lists, asks, and keeps everything on no.
size=$(stat -c %s "$work/dlmast.mas")
tmux_run "clear; '$korva' prune --uploaded-before 1990-06-01; echo step3 rc=\$?"
tmux_wait "[y/N]"
expect_row 2 "OLDNEWS.ARC          0  1990-03-15"
expect_row 3 "1 record matches (of 20 in dlmast.mas)"
tmux_type "n"
tmux_keys Enter
tmux_wait "step3 rc=0"
[ "$(stat -c %s "$work/dlmast.mas")" = "$size" ] || fail "a declined prune changed the master file"
[ ! -e "$work/dlmast.bac" ] || fail "a declined prune wrote dlmast.bac"

tmux_run "clear; '$korva' prune --uploaded-before 1990-06-01; echo step4 rc=\$?"
tmux_wait_gone "step3 rc=0"
tmux_wait "[y/N]"
tmux_type "y"
tmux_keys Enter
tmux_wait "step4 rc=0"
tmux_wait "pruned 1 record from dlmast.mas; 19 remain"
[ "$(stat -c %s "$work/dlmast.mas")" = "$((size - 22))" ] || fail "the prune did not remove one record"
[ "$(stat -c %s "$work/dlmast.bac")" = "$size" ] || fail "dlmast.bac does not hold the old master file"
echo "korva_terminal: ok"
