# The interactive console's cost for a counter rewritten after every line of a big file.
find_package(Threads REQUIRED)
add_executable(console_bench ${CMAKE_CURRENT_SOURCE_DIR}/console_bench.cpp)
target_link_libraries(console_bench PRIVATE korva_platform korva_common Threads::Threads)
set_target_properties(console_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
