# The bulletin generator's default and /S runs on a large download list, against `wc -l` on the
# same list: prints the time ratios and the peak memory.  Run: build/bench/bin/bulletin_bench [lines]
add_executable(bulletin_bench ${CMAKE_CURRENT_SOURCE_DIR}/bulletin_bench.cpp)
target_link_libraries(bulletin_bench PRIVATE korva_common)
target_compile_definitions(bulletin_bench PRIVATE KORVA_BULLETIN_BINARY="$<TARGET_FILE:bulletin>")
set_target_properties(bulletin_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(bulletin_bench bulletin)
korva_bench_smoke(bulletin_bench 2000)

# The master file's writers killed at random moments on a master file of 1,000,000 records, then
# run again: prints the rounds and any loss.  Run: build/bench/bin/master_kill_bench [records] [rounds]
add_executable(master_kill_bench ${CMAKE_CURRENT_SOURCE_DIR}/master_kill_bench.cpp)
target_link_libraries(master_kill_bench PRIVATE korva_common)
target_compile_definitions(master_kill_bench PRIVATE
  KORVA_BULLETIN_BINARY="$<TARGET_FILE:bulletin>" KORVA_REPORT_BINARY="$<TARGET_FILE:report>")
set_target_properties(master_kill_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(master_kill_bench bulletin report)
