# The xferlog parser alone against the reference implementation kept with the tests; run
# build/bench/bin/xferlog_bench [lines] [XFERLOG].
korva_add_bench(xferlog_bench SMOKE 2000)
target_include_directories(xferlog_bench PRIVATE ${PROJECT_SOURCE_DIR}/tests)
