# report's listings and delete step on the real binary in tmux at 80 x 25.
find_program(KORVA_TMUX tmux)
if(KORVA_TMUX)
  foreach(script report_listing_screen report_listing_delete)
    add_test(NAME e2e_${script}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script}.sh $<TARGET_FILE:report>)
    set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 60)
  endforeach()
endif()
