#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <memory>

#include "korva/cli/app.hpp"
#include "korva/night/status.hpp"
#include "platform/clock.hpp"
#include "platform/terminal.hpp"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    korva::cli::Io io{
        .out = std::cout, .err = std::cerr, .errIsTerminal = korva::isTerminal(STDERR_FILENO), .in = &std::cin};
    korva::cli::describeTerminal(io);
    // KORVA_TODAY=YYYY-MM-DD fixes the run's date (its time of day still moves on), so that a test
    // of the whole program sees the same days whenever it runs.
    std::unique_ptr<korva::Clock> clock = std::make_unique<korva::SystemClock>();
    if (const char* today = std::getenv("KORVA_TODAY"); today != nullptr && *today != '\0') {
        const std::optional<korva::Date> date = korva::parseDate(today);
        if (!date) {
            std::cerr << "korva: KORVA_TODAY is not a date YYYY-MM-DD: " << today << '\n';
            return korva::cli::kUsage;
        }
        clock = std::make_unique<korva::DatedClock>(*date);
    }
    return korva::cli::run(argc, argv, io, *clock);
}
