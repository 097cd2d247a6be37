#include "report/report.hpp"

namespace korva {

Report::Report(Console& console, std::string printerPath)
    : con_(console), win_(console), printer_(std::move(printerPath)) {}

void Report::run() {}
void Report::readConfig() {}
void Report::fillMonthNames() {}
void Report::titleScreen() {}
void Report::mainMenu() {}
void Report::pausePrompt() {}
void Report::chooseDestination() {}
void Report::askMonth() {}
void Report::makeMonthHeading() {}

}  // namespace korva
