# The bulletin generator's default and /S runs on a large download list, against `wc -l` on the
# same list: prints the time ratios and the peak memory.  Run: build/bench/bin/bulletin_bench [lines]
korva_add_bench(bulletin_bench PROGRAMS bulletin SMOKE 2000)

# The master file's writers killed at random moments on a master file of 1,000,000 records, then
# run again: prints the rounds and any loss.  Run: build/bench/bin/master_kill_bench [records] [rounds]
korva_add_bench(master_kill_bench PROGRAMS bulletin report)
