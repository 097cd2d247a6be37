# report's title screen at 80 x 25: the title window with the maker's banner, the white-on-grey
# box with the three red lines, the pause window on rows 23-25, the hidden cursor.
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/report_common.sh"

report_files
report_start
tmux_wait "Press any key to continue"

# Rows 1-3: single frame in light grey on blue, the banner centred in yellow on blue.
expect_row 1 '┌─────────────[ Harbour Light Software  Millbrook  (555) 010-4242 ]────────────┐'
expect_cell 1 1 "┌ 37 44 0" "title frame"
expect_cell 1 80 "┐ 37 44 0" "title frame"
expect_cell 1 15 "[ 93 44 0" "banner"
expect_cell 2 40 "  93 44 0" "title inside"
expect_cell 3 1 "└ 37 44 0" "title frame"
# Rows 4-22: double frame, white on light grey, the three lines in red on light grey.
expect_cell 4 1 "╔ 97 47 0" "box frame"
expect_cell 22 80 "╝ 97 47 0" "box frame"
expect_cell 13 40 "  97 47 0" "box inside"
expect_row 12 '║                           KORVA Report Generator                             ║'
expect_row 14 '║                      Written by the korva maintainers                        ║'
expect_row 16 '║                                 Version 2.0                                  ║'
expect_cell 12 29 "K 31 47 0" "title line"
expect_cell 16 35 "V 31 47 0" "version line"
# Rows 23-25: the pause window.
expect_row 23 '┌──────────────────────────────────────────────────────────────────────────────┐'
expect_row 24 '│                           Press any key to continue                          │'
expect_row 25 '└──────────────────────────────────────────────────────────────────────────────┘'
expect_cell 23 1 "┌ 37 44 0" "pause frame"
expect_cell 25 80 "┘ 37 44 0" "pause frame"
expect_cell 24 29 "P 93 44 0" "pause text"
expect_cell 24 2 "  93 44 0" "pause inside"
expect_cursor "2 24 0"

# Any key ends the pause; the menu follows, and q quits.
tmux_type " "
wait_menu
tmux_type "q"
wait_exit 0
echo "ok"
