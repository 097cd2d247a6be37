# The interactive console in tmux: a demo program, and scripts that drive it.
add_executable(console_demo ${CMAKE_CURRENT_SOURCE_DIR}/console_demo.cpp)
target_link_libraries(console_demo PRIVATE korva_platform)
set_target_properties(console_demo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)

find_program(KORVA_TMUX tmux)
if(KORVA_TMUX)
  foreach(script console_cells console_break)
    add_test(NAME e2e_${script}
      COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/${script}.sh $<TARGET_FILE:console_demo>)
    set_tests_properties(e2e_${script} PROPERTIES LABELS e2e TIMEOUT 60)
  endforeach()
else()
  message(STATUS "tmux not found: the end-to-end console tests are not registered")
endif()
