# korva nightly on a generated 1,000,000-line callers log: its first run against logconv +
# bulletin, its second run (1% more lines) against its first.  Run with the target bench_korva
# (or build/bench/bin/korva_bench); CI runs it once on a short log (ctest label bench-smoke).
add_executable(korva_bench ${CMAKE_CURRENT_SOURCE_DIR}/korva_bench.cpp)
target_compile_definitions(korva_bench PRIVATE
  KORVA_PATH="$<TARGET_FILE:korva>"
  KORVA_LOGCONV_PATH="$<TARGET_FILE:logconv>"
  KORVA_BULLETIN_PATH="$<TARGET_FILE:bulletin>")
set_target_properties(korva_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(korva_bench korva logconv bulletin)
add_custom_target(bench_korva COMMAND korva_bench DEPENDS korva_bench USES_TERMINAL)
if(KORVA_TESTS)
  add_test(NAME korva_bench_smoke COMMAND korva_bench --lines 20000 --runs 1)
  set_tests_properties(korva_bench_smoke PROPERTIES LABELS bench-smoke)
endif()
