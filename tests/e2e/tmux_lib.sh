# Helpers for end-to-end tests that drive a program in tmux at 80 x 25.  Source this file from a
# bash script; every function works on the one session the script started.
#
#   tmux_start DIR            starts a private tmux server (its own socket, no user config) with one
#                             80 x 25 session running an interactive bash (no rc files, prompt "$ ",
#                             no history) in DIR; waits for the first prompt.  An EXIT trap stops it.
#   tmux_run COMMAND...       types the command line and Enter into the shell
#   tmux_keys KEY...          sends keys by tmux name (Enter, Escape, Up, F1, C-c, M-x, ...)
#   tmux_type TEXT            types TEXT literally (no key names)
#   tmux_wait TEXT [SECONDS]  waits until TEXT (fixed string) is on the screen; polls every 50 ms,
#                             fails after SECONDS (default 10) showing the screen
#   tmux_wait_gone TEXT [SECONDS]  waits until TEXT is no longer on the screen
#   hold_lock FILE SECONDS    holds an flock on FILE in the background, returns once it is held
#   tmux_capture              prints the screen as text, one line per row
#   tmux_capture_colours      prints the screen with its SGR escape sequences (capture-pane -e)
#   tmux_row N                prints row N (1-based) as text, trailing blanks removed
#   tmux_cell ROW COL         prints the cell at ROW, COL (1-based) as "CHAR FG BG BLINK": FG and
#                             BG the SGR colour codes in force there (39 / 49 for the defaults),
#                             BLINK 1 or 0
#   tmux_cursor               prints the cursor as "COL ROW VISIBLE" (1-based, VISIBLE 1 or 0)
#   tmux_stop                 stops the server (also done by the EXIT trap)
#   fail MESSAGE              prints MESSAGE and the screen, exits 1
#   expect_row N TEXT         fails unless row N is exactly TEXT
#   expect_cell ROW COL WANT [WHAT]  fails unless tmux_cell ROW COL prints WANT
#
# Example:
#   source tests/e2e/tmux_lib.sh
#   tmux_start "$workdir"
#   tmux_run "clear; $bin/bulletin; echo rc=\$?"
#   tmux_wait_exit

export LC_ALL=C.UTF-8
KORVA_TMUX_SOCKET="korva-e2e-$$-${RANDOM}"
KORVA_TMUX_TARGET="e2e"

_tmux() { tmux -L "$KORVA_TMUX_SOCKET" "$@"; }

tmux_stop() {
    _tmux kill-server >/dev/null 2>&1 || true
}

tmux_start() {
    local dir="$1"
    unset TMUX
    trap tmux_stop EXIT
    _tmux -f /dev/null new-session -d -x 80 -y 25 -s "$KORVA_TMUX_TARGET" -c "$dir" \
        "env PS1='\$ ' PROMPT_COMMAND= HISTFILE=/dev/null TERM=tmux-256color bash --norc --noprofile -i" \
        || fail "tmux would not start"
    _tmux set-option -t "$KORVA_TMUX_TARGET" status off >/dev/null
    _tmux resize-window -t "$KORVA_TMUX_TARGET" -x 80 -y 25 >/dev/null 2>&1 || true
    tmux_wait '$' 10
}

tmux_run() {
    # A command that clears the screen first has the pane wiped before it is typed: the last
    # command's "rc=N" is then gone at once, not only once the typed "clear" runs, so that
    # tmux_wait_exit cannot take it for this command's while the typed line is still being echoed
    # (and does not yet show its own "echo rc=$?").
    case "$*" in
        clear\;*) _tmux send-keys -t "$KORVA_TMUX_TARGET" -R && _tmux clear-history -t "$KORVA_TMUX_TARGET" ;;
    esac
    _tmux send-keys -t "$KORVA_TMUX_TARGET" -l -- "$*"
    _tmux send-keys -t "$KORVA_TMUX_TARGET" Enter
}

tmux_keys() { _tmux send-keys -t "$KORVA_TMUX_TARGET" "$@"; }

tmux_type() { _tmux send-keys -t "$KORVA_TMUX_TARGET" -l -- "$1"; }

tmux_capture() { _tmux capture-pane -t "$KORVA_TMUX_TARGET" -p; }

tmux_capture_colours() { _tmux capture-pane -t "$KORVA_TMUX_TARGET" -p -e; }

tmux_row() {
    local n=$(($1 - 1))
    _tmux capture-pane -t "$KORVA_TMUX_TARGET" -p -S "$n" -E "$n" | sed 's/ *$//'
}

_tmux_waitfor() {  # want(1 = present, 0 = absent) text seconds
    local want="$1" text="$2" limit="${3:-10}" i
    for ((i = 0; i < limit * 20; i++)); do
        if tmux_capture | grep -qF -- "$text"; then
            [ "$want" = 1 ] && return 0
        else
            [ "$want" = 0 ] && return 0
        fi
        sleep 0.05
    done
    return 1
}

tmux_wait() {
    _tmux_waitfor 1 "$1" "${2:-10}" || fail "timed out waiting for: $1"
}

# Waits for the exit status that "echo rc=$?" prints ("rc=" and a digit) once the command has
# run: not for the typed command line, which shows "rc=$?" until the shell runs it, nor for the
# status a previous command left on the screen, which stays until the typed "clear; ..." runs
# (so the typed line must be gone too; wrapped rows are joined for that test).
tmux_wait_exit() {
    local limit="${1:-10}" i screen
    for ((i = 0; i < limit * 20; i++)); do
        screen="$(_tmux capture-pane -t "$KORVA_TMUX_TARGET" -p -J)"
        if grep -qE 'rc=[0-9]' <<<"$screen" && ! grep -qF 'echo rc=$?' <<<"$screen"; then
            return 0
        fi
        sleep 0.05
    done
    fail "timed out waiting for the exit status"
}

# Holds an flock on FILE for SECONDS in the background (its process id in $holder) and returns
# once the lock is taken: a loaded machine may take a while to start the holder.
hold_lock() {
    flock "$1" sleep "$2" &
    holder=$!
    for _ in $(seq 200); do
        flock -n "$1" true || return 0
        sleep 0.02
    done
    fail "the lock on $1 was not taken"
}

tmux_wait_gone() {
    _tmux_waitfor 0 "$1" "${2:-10}" || fail "timed out waiting for this to go: $1"
}

tmux_cell() {
    local row="$1" col="$2" line i=0 n=0 ch params p fg=39 bg=49 blink=0
    line="$(_tmux capture-pane -t "$KORVA_TMUX_TARGET" -p -e -S $((row - 1)) -E $((row - 1)))"
    while ((i < ${#line})); do
        ch="${line:i:1}"
        if [ "$ch" = $'\e' ] && [ "${line:i+1:1}" = "[" ]; then
            params=""
            i=$((i + 2))
            while ((i < ${#line})) && [[ "${line:i:1}" != [@-~] ]]; do
                params+="${line:i:1}"
                i=$((i + 1))
            done
            if [ "${line:i:1}" = m ]; then
                [ -z "$params" ] && params=0
                IFS=';' read -ra p <<<"$params"
                for code in "${p[@]}"; do
                    case "$code" in
                        0) fg=39 bg=49 blink=0 ;;
                        5) blink=1 ;;
                        25) blink=0 ;;
                        3[0-79] | 9[0-7]) fg="$code" ;;
                        4[0-79] | 10[0-7]) bg="$code" ;;
                    esac
                done
            fi
            i=$((i + 1))
            continue
        fi
        n=$((n + 1))
        if ((n == col)); then
            echo "$ch $fg $bg $blink"
            return 0
        fi
        i=$((i + 1))
    done
    echo "  $fg $bg $blink"  # past the last character of the row: a blank
}

tmux_cursor() {
    local x y flag
    read -r x y flag < <(_tmux display-message -t "$KORVA_TMUX_TARGET" -p '#{cursor_x} #{cursor_y} #{cursor_flag}')
    echo "$((x + 1)) $((y + 1)) $flag"
}

fail() {
    echo "FAIL: $*" >&2
    echo "--- screen ---" >&2
    tmux_capture >&2 2>/dev/null || true
    echo "--------------" >&2
    exit 1
}

# expect_cell ROW COL "CHAR FG BG BLINK" [WHAT]: the cell as tmux_cell gives it.
expect_cell() {
    local got
    got="$(tmux_cell "$1" "$2")"
    [ "$got" = "$3" ] || fail "${4:-cell} at row $1 col $2: expected '$3', got '$got'"
}

# expect_row N TEXT: row N is exactly TEXT (trailing blanks removed).
expect_row() {
    local got
    got="$(tmux_row "$1")"
    [ "$got" = "$2" ] || fail "row $1: expected '$2', got '$got'"
}
