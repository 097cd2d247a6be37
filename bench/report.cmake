# report's listings to the printer and its delete step on master files of 2,800 and 1,000,000
# records, against `cat` and a flushed copy (`dd conv=fsync`).  Run: build/bench/bin/report_bench [records]
korva_add_bench(report_bench PROGRAMS report SMOKE 3000)
