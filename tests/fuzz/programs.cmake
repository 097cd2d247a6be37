korva_add_fuzzer(fuzz_download_list fuzz_download_list.cpp)
korva_add_fuzzer(fuzz_list_count fuzz_list_count.cpp)
korva_add_fuzzer(fuzz_dir_line fuzz_dir_line.cpp)
korva_add_fuzzer(fuzz_callers_log fuzz_callers_log.cpp)
korva_add_fuzzer(fuzz_keys fuzz_keys.cpp)
korva_add_fuzzer(fuzz_xferlog fuzz_xferlog.cpp)
# A log followed through nights, rotations and compressions (korva's night, an in-memory history).
find_package(ZLIB REQUIRED)
korva_add_fuzzer(fuzz_log_follow fuzz_log_follow.cpp LIBS korva_lib ZLIB::ZLIB)
