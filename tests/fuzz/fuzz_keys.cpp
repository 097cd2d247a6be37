// Feeds arbitrary terminal bytes, with pauses where the first byte says, to the key decoder.
#include <cstdint>

#include "platform/keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t every = data[0] % 8 + 1;
    korva::KeyDecoder decoder;
    bool expectScan = false;
    auto drain = [&] {
        while (decoder.hasKey()) {
            std::uint8_t k = decoder.takeKey();
            if (expectScan) {
                if (k == 0) __builtin_trap();  // a scan code follows every 0
                expectScan = false;
            } else if (k == 0) {
                expectScan = true;
            }
        }
    };
    for (std::size_t i = 1; i < size; ++i) {
        decoder.feed(data[i]);
        if (i % every == 0) decoder.timeout();
        drain();
    }
    decoder.timeout();
    drain();
    if (decoder.pending() || expectScan) __builtin_trap();
    return 0;
}
