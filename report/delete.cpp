#include "report/report.hpp"

namespace korva {

void Report::deleteByMonth() {}
void Report::backupMaster() {}

}  // namespace korva
