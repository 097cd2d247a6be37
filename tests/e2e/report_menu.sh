# report's main menu at 80 x 25: the window with its shadow and "[ Main Menu ]", a redraw after
# an unknown key, PgDn that does not quit, and the end screen after q.
source "$(dirname "$0")/tmux_lib.sh"
source "$(dirname "$0")/report_common.sh"

report_files
report_start
tmux_wait "Press any key to continue"
tmux_type "x"
wait_menu

# The window: rows 3-13, columns 3-75, double frame, yellow on blue.
expect_row 3 "$MENU_TOP"
expect_row 5 '  ║ 1 - Files NEVER downloaded                                            ║██'
expect_row 7 '  ║ 3 - Files uploaded for a month & NEVER downloaded                     ║██'
expect_row 10 '  ║ 6 - Search for File name                                              ║██'
expect_row 11 '  ║                                                                       ║██'
expect_row 12 '  ║ Q - Quit return to system                                             ║██'
expect_row 13 '  ╚═══════════════════════════════════════════════════════════════════════╝██'
expect_row 14 '    █████████████████████████████████████████████████████████████████████████'
expect_cell 3 3 "╔ 93 44 0" "menu frame"
expect_cell 3 5 "[ 93 44 0" "menu title"
expect_cell 5 5 "1 93 44 0" "menu line"
expect_cell 11 40 "  93 44 0" "menu inside"
# The shadow: full blocks, black on black, one row down and two columns right.
expect_cell 4 76 "█ 30 40 0" "shadow"
expect_cell 13 77 "█ 30 40 0" "shadow"
expect_cell 14 5 "█ 30 40 0" "shadow"
expect_cell 14 77 "█ 30 40 0" "shadow"
# Around it, the screen is cyan on cyan.
expect_cell 3 76 "  36 46 0" "background"
expect_cell 14 4 "  36 46 0" "background"
expect_cell 15 78 "  36 46 0" "background"
expect_cell 1 1 "  36 46 0" "background"
expect_cell 25 80 "  36 46 0" "background"
[ "$(tmux_cursor | cut -d' ' -f3)" = 0 ] || fail "the cursor shows at the menu"

# Unknown keys: each one closes the menu and draws it again, growing from its centre.  Twenty of
# them keep the menu redrawing for a while; some capture must see it incomplete.
tmux_type "77777777777777777777"
seen_partial=0
for ((i = 0; i < 100; i++)); do
    if ! tmux_capture | grep -qF -- "$MENU_TOP"; then
        seen_partial=1
        break
    fi
    sleep 0.02
done
[ "$seen_partial" = 1 ] || fail "the menu was not drawn again after an unknown key"
sleep 3
wait_menu
expect_running

# PgDn (0 and scan code 81, the code of "Q") is one key and does not quit.
tmux_keys NPage
sleep 1
expect_running
wait_menu

# q ends the program: a blank light grey on black screen, the cursor shown at the top left.
tmux_type "q"
wait_exit 0
[ -z "$(tmux_capture | tr -d ' \n')" ] || fail "the end screen is not blank"
expect_cell 1 1 "  37 40 0" "end screen"
expect_cell 13 40 "  37 40 0" "end screen"
expect_cell 25 80 "  37 40 0" "end screen"
expect_cursor "1 1 1"
echo "ok"
