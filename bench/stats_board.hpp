// The board the statistics benchmarks read: korva.cfg and a master file of `files` records named
// F0000.ZIP, F0001.ZIP, ... (their histories differ, and each benchmark writes its own).
#pragma once

#include <cstdio>
#include <fstream>
#include <string>

#include "common/master.hpp"

namespace bench {

inline std::string statsFileName(int i) {
    char name[32];
    std::snprintf(name, sizeof name, "F%04d.ZIP", i);
    return name;
}

inline void writeStatsBoard(int files) {
    std::ofstream("korva.cfg", std::ios::binary)
        << "Benchmark Board\r\ndlmast.mas\r\ndownload.txt\r\nbulletin.ans\r\n0\r\n";
    std::string master;
    for (int i = 0; i < files; ++i) {
        korva::MasterRecord r;
        r.fileName = statsFileName(i);
        r.downloads = static_cast<std::int16_t>(i % 30000);
        r.uploadDate = "230101";
        const auto bytes = r.encode();
        master.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    std::ofstream("dlmast.mas", std::ios::binary) << master;
}

}  // namespace bench
