#include "report/report.hpp"

namespace korva {

void Report::neverDownloadedReport() {}
void Report::uploadedInMonthReport() {}
void Report::uploadedNeverDownloadedReport() {}
void Report::downloadedAtMostReport() {}
void Report::searchNameReport() {}
void Report::openMasterFile() {}

}  // namespace korva
