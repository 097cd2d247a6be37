#include "common/config.hpp"

#include "common/text.hpp"

namespace korva {

std::int16_t readNumber(TextReader& in) {
    while (in.peek() >= 0 && in.peek() <= 32) in.get();
    if (in.peek() < 0) return 0;
    std::string token;
    while (in.peek() > 32) token.push_back(static_cast<char>(in.get()));
    std::int32_t value = 0;
    if (!parseNumber(token, value)) throw RunError(kBadNumber, Module::Number, Op::Parse);
    return low16(value);
}

void readConfig(Console& console, Config& config, std::size_t capacity) {
    config.configFound = true;
    TextReader in;
    if (!in.tryOpen("korva.cfg")) {
        config.configFound = false;
        console.writeLine("Config File not found");
        return;
    }
    in.readLine(config.bbsTitle, capacity);
    in.readLine(config.masterPath, capacity);
    in.readLine(config.downloadListPath, capacity);
    in.readLine(config.bulletinPath, capacity);
    config.minDownloads = readNumber(in);
    std::string rest;
    in.readLine(rest, 0);
    in.close();
}

}  // namespace korva
