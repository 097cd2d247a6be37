#!/usr/bin/env bash
# korva nightly in a terminal: it waits for the master file's lock while another run holds it,
# saying so, then counts the example board's night; the second run finds nothing new.
#   korva_nightly.sh KORVA EXAMPLE_BOARD_DIR
set -euo pipefail
korva="$1"
board="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
cp "$board"/* "$work"/
tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT
# The log's lines are longer than the terminal: read them joined again.
joined() { _tmux capture-pane -t "$KORVA_TMUX_TARGET" -p -J; }

# Another run holds the lock for two seconds.
hold_lock "$work/dlmast.mas.lock" 2
tmux_run "clear; KORVA_LOCK_WAIT_SECONDS=20 '$korva' nightly --callers-log callers.log; echo rc=\$?"
tmux_wait "waiting up"
tmux_wait_exit
screen=$(joined)
grep -q "rc=0" <<<"$screen" || fail "korva nightly did not end with 0: $screen"
grep -q "korva: dlmast.mas is in use by another run; waiting up to 20 seconds" <<<"$screen" \
  || fail "no line about the wait: $screen"
grep -q "korva: counted 24 downloads and 3 uploads of 18 files (3 new) into dlmast.mas" <<<"$screen" \
  || fail "no counted line: $screen"
grep -Eq "^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}[+-][0-9]{2}:[0-9]{2} korva: wrote the bulletin bulletin.ans" <<<"$screen" \
  || fail "no time-stamped bulletin line: $screen"
[ -d "$work/backups" ] && ls "$work"/backups/dlmast-*.mas >/dev/null || fail "no dated backup"

tmux_run "clear; '$korva' nightly --callers-log callers.log; echo rc=\$?"
tmux_wait_exit
screen=$(joined)
grep -q "nothing new since the last run; no file changed" <<<"$screen" || fail "the second run counted: $screen"
grep -q "rc=0" <<<"$screen" || fail "the second run did not end with 0: $screen"
echo "PASS"
