# report's listings to the printer and its delete step on master files of 2,800 and 1,000,000
# records, against `cat` and `cp`.  Run: build/bench/bin/report_bench [records]
add_executable(report_bench ${CMAKE_CURRENT_SOURCE_DIR}/report_bench.cpp)
target_link_libraries(report_bench PRIVATE korva_common)
target_compile_definitions(report_bench PRIVATE KORVA_REPORT_BINARY="$<TARGET_FILE:report>")
set_target_properties(report_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
add_dependencies(report_bench report)
korva_bench_smoke(report_bench 3000)
