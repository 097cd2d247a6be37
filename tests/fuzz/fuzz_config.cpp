// Reads arbitrary bytes as korva.cfg with both programs' capacities.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "common/config.hpp"
#include "platform/error.hpp"

namespace {
// The fuzzer works in a directory of its own, made once.
bool enterScratchDirectory() {
    char tmpl[] = "/tmp/korva-fuzz-config-XXXXXX";
    return ::mkdtemp(tmpl) != nullptr && ::chdir(tmpl) == 0;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool ready = enterScratchDirectory();
    if (!ready) return 0;
    {
        std::ofstream f("korva.cfg", std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (std::size_t capacity : {korva::kBulletinConfigCapacity, korva::kReportConfigCapacity}) {
        korva::Config config;
        try {
            korva::readConfig(config, capacity);
            if (!config.configFound) __builtin_trap();
            // Only the title is cut; a path is never longer than the file.
            if (config.bbsTitle.size() > capacity) __builtin_trap();
            for (const auto* s : {&config.masterPath, &config.downloadListPath, &config.bulletinPath})
                if (s->size() > size) __builtin_trap();
        } catch (const korva::RunError& e) {
            if (e.code() != korva::kBadNumber || e.detail().rfind("korva.cfg line ", 0) != 0) __builtin_trap();
        }
    }
    return 0;
}
