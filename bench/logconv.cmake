# logconv against `cp` and `wc -l` on a generated 1,000,000-line callers log; run with the target
# bench_logconv (or build/bench/bin/logconv_bench [lines]).
korva_add_bench(logconv_bench PROGRAMS logconv SMOKE 2000)
add_custom_target(bench_logconv COMMAND logconv_bench DEPENDS logconv_bench USES_TERMINAL)
