/*
 * Writes either a one-shot page of the process list or, for a cycle, a page drawn from one history
 * that DISPLAYHTML fills interval by interval. The first interval makes that history. A live run
 * then rewrites the page after every interval, while a replay only gathers, and CLOSEHTML writes
 * the page from whatever was kept.
 */
#include "output/html_report.h"

#include "output/busy_history.h"
#include "output/html_bands.h"
#include "output/html_chart.h"
#include "output/html_page.h"
#include "output/html_writer.h"
#include "output/out_file.h"
#include "platform/procedures.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"

#include <string_view>

namespace {

constexpr int64_t MICROS_PER_HUNDREDTH = 10'000;
// A live page shows the last hour.
constexpr int64_t LIVE_WINDOW = int64_t{3600} * 1'000'000;

void toOutFile(const char *bytes, int16_t count, bool last) {
    TWRITEPART(outFile, bytes, count, last);
}

BusyHistory history;
bool historyMade = false;
bool replayed = false;
int64_t lastReport = 0;

[[noreturn]] void noRoom() {
    static constexpr std::string_view NO_ROOM = "No room for the tables of the HTML report";
    PROCESS_STOP_(nullptr, {}, 1, NO_ROOM.data(), static_cast<int16_t>(NO_ROOM.size()));
}

void makeHistory(int64_t now) {
    const int32_t intervals = REPLAYINTERVALS_();
    replayed = intervals >= 0;
    // cycleTime counts hundredths of a second: 500 gives 5'000'000 microseconds.
    const int64_t interval = int64_t{cycleTime} * MICROS_PER_HUNDREDTH;
    if (!history.make(maxProcesses, replayed, intervals, LIVE_WINDOW, interval) ||
        !makeBandTables(history.seriesCapacity()))
        noRoom();
    historyMade = true;
    // The first interval has no earlier report to start from, so it is taken to begin one interval
    // before now.
    lastReport = now - interval;
}

void writeHistoryPage() {
    HtmlWriter html(toOutFile);
    FILE_REPLACEBEGIN_(outFile);
    writePageHead(html, history.firstTime(), history.lastTime());
    writeRangeSummary(html, history);
    // Must come before the bands are read for the charts, and before writeRangeTable, which needs
    // the choice too.
    chooseBands(history);
    html.raw("<h2>Busy by process</h2>");
    html.endLine();
    writeChart(html, history, processBands());
    html.raw("<h2>Busy by control group</h2>");
    html.endLine();
    writeChart(html, history, cgroupBands());
    writeRangeTable(html, history);
    writePageEnd(html);
    FILE_REPLACEEND_(outFile);
}

}  // namespace

void DISPLAYHTML(bool cycleReport) {
    const int64_t now = JULIANTIMESTAMP();
    if (!cycleReport) {
        HtmlWriter html(toOutFile);
        FILE_REPLACEBEGIN_(outFile);
        writePageHead(html, now, now);
        writeListTable(html, now);
        writePageEnd(html);
        FILE_REPLACEEND_(outFile);
        return;
    }
    if (!historyMade) makeHistory(now);
    history.addInterval(lastReport, now);
    lastReport = now;
    if (!replayed) writeHistoryPage();
}

void CLOSEHTML() {
    // Without a single interval there is no history, and so no page.
    if (historyMade) writeHistoryPage();
}
