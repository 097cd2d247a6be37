/*
 * Reads the configuration line by line into a Config, with readNumber taking over the reader for
 * the number after the three paths. A file that cannot be opened is only recorded by readConfig;
 * endWithoutConfig later turns the recorded errno into the exit message, so it must come after a
 * failed readConfig.
 */
#include "common/config.hpp"

#include <cerrno>
#include <cstring>

#include "common/text.hpp"

namespace korva {

namespace {
constexpr const char* kConfigName = "korva.cfg";
}  // namespace

std::int16_t readNumber(TextReader& in, int line) {
    // Line ends are counted as the blanks are skipped, so that the message names the line of
    // the number (CR LF, a lone CR and a lone LF each end a line).
    while (in.peek() >= 0 && in.peek() <= 32) {
        const int c = in.get();
        if (c == '\r') {
            // The LF of a CR LF is swallowed here, so the pair counts as one line.
            ++line;
            if (in.peek() == '\n') in.get();
        } else if (c == '\n') {
            ++line;
        }
    }
    if (in.peek() < 0) return 0;
    std::string token;
    while (in.peek() > 32) token.push_back(static_cast<char>(in.get()));
    std::int32_t value = 0;
    if (!parseNumber(token, value)) {
        throw RunError(kBadNumber, Module::Number, Op::Parse,
                       std::string(kConfigName) + " line " + std::to_string(line) + ": " + quotedForDiagnostic(token) +
                           " is not a number",
                       kConfigName, 0);
    }
    // Larger numbers wrap: 65536 gives 0 and 40000 gives -25536.
    return low16(value);
}

void readConfig(Config& config, std::size_t titleCapacity) {
    config.configFound = true;
    config.openError = 0;
    TextReader in;
    if (!in.tryOpen(kConfigName)) {
        config.configFound = false;
        // errno is taken before another call can change it; the other fields keep what they held.
        config.openError = errno;
        return;
    }
    constexpr std::size_t kWhole = std::string::npos;
    in.readLine(config.bbsTitle, titleCapacity);
    in.readLine(config.masterPath, kWhole);
    in.readLine(config.downloadListPath, kWhole);
    in.readLine(config.bulletinPath, kWhole);
    for (std::string* path : {&config.masterPath, &config.downloadListPath, &config.bulletinPath}) cutAtNul(*path);
    // Four lines are read by now, so counting starts at 5; blank lines before the number raise it.
    config.minDownloads = readNumber(in, 5);
    std::string rest;
    in.readLine(rest, 0);
    in.close();
}

void endWithoutConfig(const Config& config) {
    throw ExitRequest{kExitNoConfig, std::string(kConfigName) + ": " + std::strerror(config.openError)};
}

}  // namespace korva
