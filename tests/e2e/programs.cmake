# The suite's programs on the terminal in tmux at 80 x 25.
find_program(KORVA_TMUX tmux)
if(KORVA_TMUX)
  add_test(NAME e2e_bulletin_screen
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/bulletin_screen.sh $<TARGET_FILE:bulletin>
            ${PROJECT_SOURCE_DIR}/examples/bbs)
  set_tests_properties(e2e_bulletin_screen PROPERTIES LABELS e2e TIMEOUT 60)
endif()
