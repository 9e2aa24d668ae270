// The report format of the run, chosen on the command line.
#include "platform/system.h"

namespace platform {

namespace {
int16_t reportFormat = REPORT_TEXT;
}  // namespace

void setReportFormat(int16_t format) {
    reportFormat = format == REPORT_JSON ? REPORT_JSON : REPORT_TEXT;
}

}  // namespace platform

int16_t REPORTFORMAT_() { return platform::reportFormat; }
