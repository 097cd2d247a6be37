#include <unistd.h>

#include "platform/console.hpp"

namespace korva {

// Until the terminal back end lands, every run is headless.
std::unique_ptr<Console> makeConsole() { return std::make_unique<HeadlessConsole>(); }

}  // namespace korva
