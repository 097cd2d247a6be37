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
# KORVA_TODAY fixes the run's date: the backup and the bulletin's date follow it; a value that is
# no date is a usage error.
dated="$(mktemp -d)"
trap 'tmux_stop; rm -rf "$work" "$dated"' EXIT
cp "$board"/* "$dated"/
(cd "$dated" && KORVA_TODAY=2026-03-04 "$korva" nightly --callers-log callers.log 2>/dev/null) || fail "the dated run failed"
ls "$dated"/backups/dlmast-20260304-*.mas >/dev/null || fail "the backup is not of the date set"
grep -aq "as of 3-4-2026" "$dated"/bulletin.ans || fail "the bulletin is not of the date set"
rc=0; (cd "$dated" && KORVA_TODAY=2026-02-30 "$korva" nightly --callers-log callers.log 2>/dev/null) || rc=$?
[ "$rc" = 64 ] || fail "a date that is none ended with $rc, not 64"
echo "PASS"
