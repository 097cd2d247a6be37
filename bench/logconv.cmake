# logconv against `cp` and `wc -l` on a generated 1,000,000-line callers log; run with the target
# bench_logconv (or build/bench/bin/logconv_bench [lines]).
add_executable(logconv_bench ${CMAKE_CURRENT_SOURCE_DIR}/logconv_bench.cpp)
target_compile_definitions(logconv_bench PRIVATE KORVA_LOGCONV_PATH="$<TARGET_FILE:logconv>")
target_include_directories(logconv_bench PRIVATE ${PROJECT_SOURCE_DIR})
set_target_properties(logconv_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(logconv_bench logconv)
add_custom_target(bench_logconv COMMAND logconv_bench DEPENDS logconv_bench USES_TERMINAL)
korva_bench_smoke(logconv_bench 2000)
