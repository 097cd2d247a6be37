# Shared steps of the report end-to-end scripts: a working directory with korva.cfg and a small
# master file, report started in tmux, cell and exit-code checks.  Source after tmux_lib.sh.

REPORT_BIN="$1"
[ -x "$REPORT_BIN" ] || { echo "usage: $0 path/to/report" >&2; exit 2; }

report_workdir="$(mktemp -d /tmp/korva-e2e-report-XXXXXX)"
report_cleanup() {
    tmux_stop
    rm -rf "$report_workdir"
}

# Writes korva.cfg and a master file of one never-downloaded record (A.ZIP, 0, 920315).
report_files() {
    printf 'Test BBS\r\ndlmast.mas\r\ndl.lst\r\nbulletin.txt\r\n5\r\n' >"$report_workdir/korva.cfg"
    printf '\005A.ZIP\0\0\0\0\0\0\0\0\0\006920315' >"$report_workdir/dlmast.mas"
}

# Starts report in tmux; its exit code lands in rc.txt, then the shell sleeps so that nothing
# else draws on the screen report leaves.
report_start() {
    tmux_start "$report_workdir"
    trap report_cleanup EXIT
    tmux_run "'$REPORT_BIN'; echo \$? > rc.txt; sleep 120"
}

# expect_cursor "COL ROW VISIBLE"
expect_cursor() {
    local got
    got="$(tmux_cursor)"
    [ "$got" = "$1" ] || fail "cursor: expected '$1', got '$got'"
}

expect_running() {
    [ ! -e "$report_workdir/rc.txt" ] || fail "report ended (exit code $(cat "$report_workdir/rc.txt")) but should still run"
}

# wait_exit CODE: report ends within 10 s with this exit code.
wait_exit() {
    local i
    for ((i = 0; i < 200; i++)); do
        [ -s "$report_workdir/rc.txt" ] && break
        sleep 0.05
    done
    [ -s "$report_workdir/rc.txt" ] || fail "report did not end"
    [ "$(cat "$report_workdir/rc.txt")" = "$1" ] || fail "exit code $(cat "$report_workdir/rc.txt"), expected $1"
}

# The menu, complete: every line of it and the last cell of its shadow.
MENU_TOP='  ╔═[ Main Menu ]═════════════════════════════════════════════════════════╗'
menu_complete() {
    tmux_capture | grep -qF -- "$MENU_TOP" &&
        tmux_capture | grep -qF -- '║ Q - Quit return to system' &&
        [ "$(tmux_cell 14 77)" = "█ 30 40 0" ]
}
wait_menu() {
    local i
    for ((i = 0; i < 200; i++)); do
        menu_complete && return 0
        sleep 0.05
    done
    fail "the main menu did not appear"
}
