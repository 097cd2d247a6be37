# report's screen-or-printer window at 80 x 25 over the menu: its frame, its shadow on the left,
# Down (0 and scan code 80, the code of "P") ignored, then S lists on the screen.
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/report_common.sh"

report_files
report_start
tmux_wait "Press any key to continue"
tmux_type "x"
wait_menu
tmux_type "1"
tmux_wait "P - Printer"
sleep 0.3  # the window's growth has ended once its text is there; let the last frame arrive

# Rows 10-15, columns 10-34: double horizontal, single vertical lines, white on black.
expect_cell 10 10 "╒ 97 40 0" "choice frame"
expect_cell 10 20 "═ 97 40 0" "choice frame"
expect_cell 10 34 "╕ 97 40 0" "choice frame"
expect_cell 12 10 "│ 97 40 0" "choice frame"
expect_cell 15 10 "╘ 97 40 0" "choice frame"
expect_cell 15 34 "╛ 97 40 0" "choice frame"
expect_cell 12 12 "S 97 40 0" "choice text"
expect_cell 13 12 "P 97 40 0" "choice text"
expect_cell 14 20 "  97 40 0" "choice inside"
# The shadow: full blocks in white on green, one row down and two columns to the left.
expect_cell 11 8 "█ 97 42 0" "shadow"
expect_cell 15 9 "█ 97 42 0" "shadow"
expect_cell 16 8 "█ 97 42 0" "shadow"
expect_cell 16 32 "█ 97 42 0" "shadow"
# Not shadow: above its first row, right of its last column, and on the right side.
expect_cell 10 8 "  93 44 0" "menu under the window"
expect_cell 16 33 "  36 46 0" "background"
expect_cell 11 35 "  93 44 0" "menu under the window"
expect_cell 11 36 "  93 44 0" "menu under the window"
[ "$(tmux_cursor | cut -d' ' -f3)" = 0 ] || fail "the cursor shows at the choice"

# Down is one key and chooses nothing; Enter and Esc neither.
tmux_keys Down
tmux_keys Enter
tmux_keys Escape
sleep 1
expect_cell 13 12 "P 97 40 0" "choice still open"
expect_running

# S: the listing on the screen, then its pause, then the menu again.
tmux_type "s"
tmux_wait "Files never Downloaded"
tmux_wait "A.ZIP"
tmux_wait "Press any key to continue"
tmux_type " "
wait_menu
tmux_type "q"
wait_exit 0
[ ! -e "$report_workdir/LPT1" ] || fail "something was printed"
echo "ok"
