// A memory console that keeps copies of the screen: as it stood each time the program read a
// key byte (what the user saw while the program waited), and, when asked, after each output
// through the console.  Tests use them for screens the program later draws over.
#pragma once

#include <vector>

#include "platform/console.hpp"

namespace korva::test {

class RecordingConsole : public MemoryConsole {
public:
    using MemoryConsole::MemoryConsole;

    // The screen at each key byte read, in order.
    std::vector<Screen> atKeys;
    // The screen after each console output, kept while recordOutput is set.
    bool recordOutput = false;
    std::vector<Screen> afterOutputs;

protected:
    int nextKeyByte() override {
        atKeys.push_back(screen());
        return MemoryConsole::nextKeyByte();
    }
    void afterOutput() override {
        if (recordOutput) afterOutputs.push_back(screen());
    }
};

}  // namespace korva::test
