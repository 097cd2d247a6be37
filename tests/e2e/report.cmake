# report in tmux at 80 x 25: title screen, main menu, the destination window, the end screen.
find_program(KORVA_TMUX tmux)
if(KORVA_TMUX)
  foreach(script report_title report_menu report_destination)
    add_test(NAME e2e_${script}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script}.sh $<TARGET_FILE:report>)
    set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 90)
  endforeach()
else()
  message(STATUS "tmux not found: the end-to-end report tests are not registered")
endif()
