# korva nightly's peak memory: a night of 1,000,000 lines of either log, and a 300 MB unended
# tail on its first and its next night; run with build/bench/bin/korva_memory_bench.  A short
# run is the smoke test (label bench-smoke).
korva_add_bench(korva_memory_bench PROGRAMS korva SMOKE 20000)
