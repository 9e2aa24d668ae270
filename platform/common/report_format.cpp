// The report format of the run, chosen on the command line, whether it is
// recorded or replays a recording, and the columns of its text rows, which
// the active system tells.
#include "platform/common/replay_view.h"
#include "platform/system.h"

namespace platform {

namespace {
int16_t reportFormat = REPORT_TEXT;
int32_t reportTopRows = DEFAULT_TOP_ROWS;
bool recording = false;
}  // namespace

void setRecording(bool recorded) { recording = recorded; }

void setReportFormat(int16_t format, int32_t topRows) {
    reportFormat = format == REPORT_JSON || format == REPORT_OPENMETRICS ||
                           format == REPORT_PROMETHEUS || format == REPORT_HTML
                       ? format
                       : int16_t{REPORT_TEXT};
    reportTopRows = topRows < 0 ? 0 : topRows;
}

}  // namespace platform

int16_t REPORTFORMAT_(int32_t *topRows) {
    if (topRows != nullptr) *topRows = platform::reportTopRows;
    return platform::reportFormat;
}

int16_t REPORTLAYOUT_() { return platform::activeSystem().reportLayout(); }

int16_t RECORDING_() { return platform::recording ? 1 : 0; }

int32_t REPLAYINTERVALS_() {
    platform::PassTimeline *timeline = platform::activeSystem().timeline();
    return timeline == nullptr ? -1 : timeline->passCount() - 1;
}

int16_t MEASUREMENT_(MeasuredSpan &span, int16_t rangeOnly) {
    return platform::systemInstalled() ? platform::activeSystem().measuredSpan(rangeOnly != 0, span) : 0;
}
