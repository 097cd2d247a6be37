#!/usr/bin/env bash
# Every way out of the interactive console leaves the terminal cooked, the cursor shown, and the
# shell prompt below the program's last line: Ctrl-C (130), SIGTERM (143), SIGHUP (129) while the
# program streams output without reading a key, and a run-time error (its code, and its
# diagnostic line on standard error after the terminal is restored).
set -euo pipefail
demo="$1"
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/tmux_lib.sh"
work="$(mktemp -d)"
tmux_start "$work"
trap 'tmux_stop; rm -rf "$work"' EXIT

modes="stty -a | tr ' ' '\\n' | grep -xE -- '-?(icanon|echo|isig)' | tr '\\n' ' '; echo"

# how to end it | exit code | the program's last line (row 6 for the counter; for the error, row 8:
# the diagnostic line after the restored terminal, below the report on row 7)
while IFS='|' read -r how code last; do
    rm -f "$work/pid"
    tmux_run "clear; '$demo' $([ "$how" = error ] && echo error || echo "loop '$work/pid'"); echo rc=\$?; $modes"
    if [ "$how" != error ]; then
        for ((i = 0; i < 200; i++)); do [ -s "$work/pid" ] && break; sleep 0.05; done
        tmux_wait "Counting: "
        case "$how" in
            ctrl-c) tmux_keys C-c ;;
            *) kill -s "$how" "$(cat "$work/pid")" ;;
        esac
    fi
    tmux_wait_exit
    [ "$(tmux_row $((last + 1)))" = "rc=$code" ] ||
        fail "$how: want rc=$code on row $((last + 1)), got '$(tmux_row $((last + 1)))'"
    [ "$(tmux_row $((last + 2)))" = "isig icanon echo" ] || fail "$how: terminal modes '$(tmux_row $((last + 2)))'"

    cursor="$(tmux_cursor)"
    [ "${cursor##* }" = 1 ] || fail "$how: cursor hidden after the run ($cursor)"
    [ "$(tmux_cell 1 1)" = "K 93 44 0" ] || fail "$how: the program's screen is gone: $(tmux_cell 1 1)"
    echo "ok $how"
done <<'CASES'
ctrl-c|130|6
TERM|143|6
HUP|129|6
error|2|8
CASES
[ "$(tmux_row 7)" = "Runtime error 002 at 0001:0010." ] || fail "error report: '$(tmux_row 7)'"
[ "$(tmux_row 8)" = "console_demo: missing.txt: No such file or directory" ] || fail "diagnostic: '$(tmux_row 8)'"
echo "PASS"
