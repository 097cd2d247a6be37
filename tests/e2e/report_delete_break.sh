#!/usr/bin/env bash
# The delete step broken off at its first page pause, while it holds the master file's lock and
# its new master file is not yet in place: a bulletin run started then gives up with status 75,
# and a hang-up, SIGTERM or Ctrl-C leaves the old master file whole and no temporary file.
set -euo pipefail
report="$1"
bulletin="$2"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
source "$here/report_listing_lib.sh"
work="$(mktemp -d)"
trap 'tmux_stop; rm -rf "$work"' EXIT
write_config "$work"
numbered_records 70 0 920501 >"$work/dlmast.mas"
cp "$work/dlmast.mas" "$work/original"
: >"$work/dl.lst"

tmux_start "$work"
while IFS='|' read -r how code; do
    tmux_run "clear"
    tmux_wait_gone "Press any key to continue"
    rm -f "$work/pid"
    # The shell's exec keeps its process id for the program.
    tmux_run "clear; sh -c 'echo \$\$ >pid; exec \"\$0\"' '$report'; echo rc=\$?"
    tmux_wait "Press any key to continue"
    tmux_keys Space
    tmux_wait "[ Main Menu ]"
    tmux_type 5
    tmux_wait "Enter month to be selected as NN"
    tmux_type 5
    tmux_keys Enter
    tmux_wait "Press any key to continue"
    if [ "$how" = HUP ]; then
        # The nightly run meets the held lock and leaves every file alone.
        rc=0
        (cd "$work" && KORVA_LOCK_WAIT_SECONDS=1 "$bulletin" </dev/null 2>"$work/bulletin.err") || rc=$?
        [ "$rc" = 75 ] || fail "bulletin during the pause: rc=$rc"
        [ "$(tail -n 1 "$work/bulletin.err")" = "bulletin: dlmast.mas is in use by another run" ] ||
            fail "bulletin's last line: $(tail -n 1 "$work/bulletin.err")"
        [ ! -e "$work/bulletin.txt" ] || fail "bulletin wrote its bulletin"
    fi
    case "$how" in
        ctrl-c) tmux_keys C-c ;;
        *) kill -s "$how" "$(cat "$work/pid")" ;;
    esac
    tmux_wait_exit
    tmux_wait "rc=$code"
    cmp -s "$work/dlmast.mas" "$work/original" || fail "$how: the master file changed"
    cmp -s "$work/dlmast.bac" "$work/original" || fail "$how: the backup is not the master file"
    [ -z "$(find "$work" -name '.*.new')" ] || fail "$how: a temporary file was left: $(find "$work" -name '.*.new')"
    echo "ok $how"
done <<'CASES'
HUP|129
TERM|143
ctrl-c|130
CASES
echo "PASS"
