#!/usr/bin/env bash
# logconv at the keyboard: the two paths are typed, one of them with a character beyond ASCII,
# and the download list is created under the name as typed.
#   logconv_prompts.sh LOGCONV EXAMPLE_BOARD_DIR
set -euo pipefail
logconv="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
cp "$board"/callers.log "$work"/
tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT

tmux_run "clear; '$logconv'; echo rc=\$?"
tmux_wait "callers log"
tmux_type "callers.log"
tmux_keys Enter
tmux_wait "Download.txt"
tmux_type "liste-é.txt"
tmux_wait "liste-é.txt"
tmux_keys Enter
tmux_wait_exit
tmux_capture | grep -qx "rc=0" || fail "logconv did not end with 0"
[ -s "$work/liste-é.txt" ] || fail "no download list named liste-é.txt: $(ls "$work")"
grep -q "^(D)," "$work/liste-é.txt" || fail "the list holds no download line"
echo "PASS"
