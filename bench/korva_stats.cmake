# korva top, trend and web over three years of history for 2,800 files, against the sqlite3
# command-line tool; run with the target bench_korva_stats (or build/bench/bin/korva_stats_bench).
# A small board runs as a smoke test (label bench-smoke): it checks that the benchmark works, its
# figures are not judged.
add_executable(korva_stats_bench ${CMAKE_CURRENT_SOURCE_DIR}/korva_stats_bench.cpp)
target_link_libraries(korva_stats_bench PRIVATE korva_lib)
target_compile_definitions(korva_stats_bench PRIVATE KORVA_BINARY="$<TARGET_FILE:korva>")
set_target_properties(korva_stats_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(korva_stats_bench korva)
add_custom_target(bench_korva_stats COMMAND korva_stats_bench DEPENDS korva_stats_bench USES_TERMINAL)
find_program(KORVA_SQLITE3 sqlite3)
if(KORVA_TESTS AND KORVA_SQLITE3)
  add_test(NAME korva_stats_bench_smoke COMMAND korva_stats_bench --files 40 --days 60 --runs 1)
  set_tests_properties(korva_stats_bench_smoke PROPERTIES LABELS bench-smoke TIMEOUT 120)
endif()

# A year's page (2,800 files x 365 days, 500 callers) and the history work a night's callers,
# sources, hours, bytes and whole names add; run with build/bench/bin/korva_year_bench.
add_executable(korva_year_bench ${CMAKE_CURRENT_SOURCE_DIR}/korva_year_bench.cpp)
target_link_libraries(korva_year_bench PRIVATE korva_lib)
target_compile_definitions(korva_year_bench PRIVATE KORVA_BINARY="$<TARGET_FILE:korva>")
set_target_properties(korva_year_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(korva_year_bench korva)
if(KORVA_TESTS)
  add_test(NAME korva_year_bench_smoke COMMAND korva_year_bench --files 40 --days 30 --callers 20 --calls 20 --ftp 20 --runs 1)
  set_tests_properties(korva_year_bench_smoke PROPERTIES LABELS bench-smoke TIMEOUT 120)
endif()
