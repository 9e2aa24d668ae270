/*
 * Writes the HTML page in pieces that the caller puts in order: the head, which opens the body,
 * then summary and tables, then writePageEnd, which closes it. One table comes from a history and
 * covers its range; the other comes from processList and the current settings. Both share
 * headings, row and tableEnd, so their columns stay alike. writeRangeTable reads processor times
 * and borrows the work table of the band code, so chooseBands must have run for the same history.
 */
#include "output/html_page.h"

#include "output/html_bands.h"
#include "output/html_chart.h"
#include "output/process_text.h"
#include "output/local_time.h"
#include "platform/procedures.h"
#include "sampling/process_filter.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"

#include <algorithm>

namespace {

constexpr int16_t NODE_NAME_MAX = 10;
constexpr int64_t MICROS_PER_SECOND = 1'000'000;
constexpr int32_t BUSY_SCALE = 10'000;  // hundredths of a percent in a whole

// The class names must match those the chart and table code writes. The legend's left margin of
// 64px equals the chart's LEFT, which lines it up with the plot.
constexpr std::string_view STYLE =
    "body{font:14px/1.4 system-ui,sans-serif;margin:16px 24px;color:#222}"
    "h1{font-size:20px;margin:0 0 4px}h2{font-size:16px;margin:20px 0 4px}"
    "svg.chart text{font-size:11px;fill:#444}"
    "svg.chart .grid{stroke:#e4e4e4}svg.chart .tick{stroke:#999}"
    "svg.chart .columns rect{fill:transparent}"
    "svg.chart .columns rect:hover{fill:rgba(0,0,0,.08)}"
    "ul.legend{list-style:none;padding:0;margin:4px 0 0 64px;font-size:12px}"
    "ul.legend li{display:inline-block;margin:0 14px 2px 0}"
    "ul.legend span{display:inline-block;width:10px;height:10px;margin-right:4px}"
    "table{border-collapse:collapse;font-size:13px}"
    "th,td{padding:2px 8px;border-bottom:1px solid #eee;text-align:left;white-space:nowrap}"
    "td.n,th.n{text-align:right;font-variant-numeric:tabular-nums}";

void writeNode(HtmlWriter &html) {
    char node[NODE_NAME_MAX];
    int16_t length = 0;
    NODENUMBER_TO_NODENAME_({}, node, NODE_NAME_MAX, length);
    // The name is taken by its length, not up to a terminating zero, so all ten characters can be
    // in use.
    html.text({node, static_cast<size_t>(length)});
}

void writeOffset(HtmlWriter &html, int64_t gmt) {
    const int64_t minutes = localTimeOf(gmt).offsetMinutes;
    // The sign is written apart, so that hours and minutes are both taken from a positive number:
    // -210 becomes UTC-03:30, where dividing -210 itself would give two negative parts.
    const int64_t magnitude = minutes < 0 ? -minutes : minutes;
    html.raw("UTC").raw(minutes < 0 ? "-" : "+");
    if (magnitude / 60 < 10) html.raw("0");
    html.integer(magnitude / 60).raw(":");
    if (magnitude % 60 < 10) html.raw("0");
    html.integer(magnitude % 60);
}

// withBusy must agree with whether row is given a busy pointer, or the heading and its rows differ
// by a column.
void headings(HtmlWriter &html, bool withBusy, bool withRange) {
    html.raw("<table><thead><tr><th class=\"n\">CPU</th><th class=\"n\">PIN</th><th>Name</th>"
             "<th>Program</th><th>User</th><th>Control group</th><th class=\"n\">");
    html.raw(withRange ? "CPU time in the range (s)" : "CPU time (s)").raw("</th>");
    if (withBusy) html.raw("<th class=\"n\">% CPU</th>");
    html.raw("</tr></thead><tbody>");
    html.endLine();
}

void row(HtmlWriter &html, int16_t cpu, int32_t pin, const CountedName &name,
         const CountedName &program, const CountedName &owner, int32_t cgroup, int64_t cpuTime,
         const int32_t *busy) {
    html.raw("<tr><td class=\"n\">").integer(cpu).raw("</td><td class=\"n\">").integer(pin);
    html.raw("</td><td>").text(textOf(name)).raw("</td><td>").text(textOf(program));
    html.raw("</td><td>").text(textOf(owner)).raw("</td><td>").text(cgroupOf(cgroup));
    // Microseconds shown as seconds: 1500000 is written as 1.500000.
    html.raw("</td><td class=\"n\">").fixed(cpuTime, 6).raw("</td>");
    if (busy != nullptr) html.raw("<td class=\"n\">").fixed(*busy, 2).raw("</td>");
    html.raw("</tr>");
    html.endLine();
}

void tableEnd(HtmlWriter &html) {
    html.raw("</tbody></table>");
    html.endLine();
}

// Processor time as a share of the time lived, in hundredths of a percent: 30 s used in 120 s
// gives 2500, shown as 25.00. The product is formed in 128 bits and the result capped, so large
// times cannot overflow; nothing used or no time lived gives 0.
int32_t busyOverLife(int64_t cpu, int64_t lived) {
    if (lived <= 0 || cpu <= 0) return 0;
    const __int128 busy = static_cast<__int128>(cpu) * BUSY_SCALE / lived;
    return static_cast<int32_t>(std::min<__int128>(busy, INT32_MAX));
}

// What a filter keeps, where the run has one.
void writeFilter(HtmlWriter &html) {
    if (filterGiven()) html.raw("; the processes shown by <code>").text(filterText()).raw("</code>");
}

}  // namespace

void writePageHead(HtmlWriter &html, int64_t first, int64_t last) {
    html.raw("<!DOCTYPE html>");
    html.endLine();
    html.raw("<html lang=\"en\"><head><meta charset=\"utf-8\"><title>Mirador - ");
    writeNode(html);
    html.raw(" - ");
    writeClock(html, first, true);
    // A page for a single moment passes the same time twice and gets one time in its title.
    if (last != first) {
        html.raw(" to ");
        writeClock(html, last, true);
    }
    html.raw("</title><style>").raw(STYLE).raw("</style></head><body>");
    html.endLine();
    html.raw("<h1>Mirador - ");
    writeNode(html);
    html.raw("</h1>");
    html.endLine();
}

void writeRangeSummary(HtmlWriter &html, const BusyHistory &history) {
    const int64_t first = history.firstTime();
    const int64_t last = history.lastTime();
    html.raw("<p class=\"range\" data-from=\"");
    writeClock(html, first, true);
    html.raw("\" data-until=\"");
    writeClock(html, last, true);
    html.raw("\">From ");
    writeClock(html, first, true);
    html.raw(" to ");
    writeClock(html, last, true);
    html.raw(" (");
    // The offset is the one in force at the start of the range, even if it changes before the end.
    writeOffset(html, first);
    html.raw("): ").integer((last - first) / MICROS_PER_SECOND).raw(" s, measured every ");
    // cycleTime counts hundredths of a second, unlike the microseconds of the history's times.
    html.integer(cycleTime / 100).raw(" s");
    const int64_t unrecorded = history.unrecordedInWindow();
    if (unrecorded > 0)
        html.raw("; ").integer(unrecorded / MICROS_PER_SECOND).raw(" s not recorded (a gap)");
    writeFilter(html);
    html.raw(".</p>");
    html.endLine();
}

void writeRangeTable(HtmlWriter &html, const BusyHistory &history) {
    // This is chooseTop's scratch table, free for use once the bands are chosen. It has room for
    // each series, so the filtered indexes always fit.
    int32_t *rows = seriesOrder();
    int32_t count = 0;
    for (int32_t s = 0; s < history.seriesCount(); ++s)
        if (seriesCpu(s) > 0 && history.inWindow(s)) rows[count++] = s;
    // Divides by the series's livedTime and not by the length of the range, so with 5 s used and
    // 10 s lived it shows 50 %, however long the range is.
    const auto busyOf = [&](int32_t s) { return busyOverLife(seriesCpu(s), history.livedTime(s)); };
    const bool byTime = byCpuTime != FLAG_CLEAR;
    std::sort(rows, rows + count, [&](int32_t a, int32_t b) {
        const int64_t keyA = byTime ? seriesCpu(a) : busyOf(a);
        const int64_t keyB = byTime ? seriesCpu(b) : busyOf(b);
        if (keyA != keyB) return keyA > keyB;
        const HistorySeries &sa = history.series(a);
        const HistorySeries &sb = history.series(b);
        // Ties go by processor, then PIN, then series index. The index makes the order complete,
        // which matters because std::sort does not keep equal elements in place.
        return sa.cpu != sb.cpu ? sa.cpu < sb.cpu : sa.pin != sb.pin ? sa.pin < sb.pin : a < b;
    });
    html.raw("<h2>Processes of the range</h2>");
    html.endLine();
    headings(html, true, true);
    for (int32_t i = 0; i < count; ++i) {
        const HistorySeries &series = history.series(rows[i]);
        const int32_t busy = busyOf(rows[i]);
        row(html, series.cpu, series.pin, series.name, series.program, series.owner,
            series.cgroupNumber, seriesCpu(rows[i]), &busy);
    }
    tableEnd(html);
}

void writeListTable(HtmlWriter &html, int64_t now) {
    const bool measured = cycleTime > 0;
    // A range counts only when there was an interval to measure; otherwise measuredSpan is not
    // looked at.
    const bool range = measured && measuredSpan.range != 0;
    html.raw("<p class=\"range\">");
    if (range) {
        html.raw("From ");
        writeClock(html, measuredSpan.from, true);
        html.raw(" to ");
        writeClock(html, measuredSpan.until, true);
        html.raw(" (");
        writeOffset(html, measuredSpan.from);
        // For a range, cycleTime serves as the length shown, while the two times come from
        // measuredSpan.
        html.raw("): ").integer(cycleTime / 100).raw(" s");
        if (measuredSpan.unrecorded > 0)
            html.raw("; ").integer(measuredSpan.unrecorded / MICROS_PER_SECOND)
                .raw(" s not recorded (a gap)");
    } else {
        writeClock(html, now, true);
        if (measured) html.raw(", measured over ").integer(cycleTime / 100).raw(" s");
    }
    writeFilter(html);
    html.raw(".</p>");
    html.endLine();
    headings(html, measured, range);
    for (int32_t i = 0; i < listCount; ++i) {
        const ProcessRecord &record = processList[i];
        // A measured list leaves out records below 0.01 %, the smallest figure the column can
        // show. Without a measurement busy is not consulted, and the filter alone decides.
        if ((measured && record.busy < 1) || !shownByFilter(record)) continue;
        // The pointer is null exactly when headings left out the busy column.
        row(html, record.cpu, record.pin, record.processName, record.programFile, record.name5,
            record.cgroupNumber, record.cpuTime, measured ? &record.busy : nullptr);
    }
    tableEnd(html);
}

void writePageEnd(HtmlWriter &html) {
    html.raw("</body></html>");
    html.endLine();
}
