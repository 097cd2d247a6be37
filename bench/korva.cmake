# korva against its floors (bench/korva_bench.cpp): the first night, the xferlog path, a
# backfill, the second night and peak memory, beside history_floor (bench/history_floor.cpp),
# our own plain writer of the same rows.  Run build/bench/bin/korva_bench; CI runs it once on a
# short log (ctest label bench-smoke).
find_package(SQLite3 REQUIRED)
add_executable(history_floor ${CMAKE_CURRENT_SOURCE_DIR}/history_floor.cpp)
target_link_libraries(history_floor PRIVATE SQLite::SQLite3)
set_target_properties(history_floor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
korva_add_bench(korva_bench PROGRAMS korva logconv bulletin history_floor)
target_link_libraries(korva_bench PRIVATE SQLite::SQLite3)
target_include_directories(korva_bench PRIVATE ${PROJECT_SOURCE_DIR})
add_custom_target(bench_korva COMMAND korva_bench DEPENDS korva_bench USES_TERMINAL)
if(KORVA_TESTS)
  add_test(NAME korva_bench_smoke COMMAND korva_bench --lines 20000 --runs 1)
  set_tests_properties(korva_bench_smoke PROPERTIES LABELS bench-smoke TIMEOUT 300)
endif()
