# The bulletin generator's default run on a large download list, against `wc -l` on the same
# list: prints the time ratio and the peak memory.  Run: build/bin/bulletin_bench [lines]
add_executable(bulletin_bench ${CMAKE_CURRENT_SOURCE_DIR}/bulletin_bench.cpp)
target_link_libraries(bulletin_bench PRIVATE korva_common)
target_compile_definitions(bulletin_bench PRIVATE KORVA_BULLETIN_BINARY="$<TARGET_FILE:bulletin>")
add_dependencies(bulletin_bench bulletin)
