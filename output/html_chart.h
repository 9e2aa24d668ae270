// A stacked chart of busy over time, drawn as SVG inside the page: one band
// for each of a few chosen processes (or groups) and one for all the
// others, time along the bottom in the system's local time, a gap of the
// recording left empty. Each band's <title> names what it is; a column for
// each step of the chart, over the whole height, names the step's times and
// every band's busy in it, so that hovering anywhere tells the figures.
#pragma once

#include "output/busy_history.h"
#include "output/html_writer.h"

#include <cstdint>

struct ChartBands {
    const char *id;     // the chart's element id
    int32_t count;      // bands, the others last
    // The busy of band b in the k-th step kept, hundredths of a percent:
    // values[k * count + b].
    const int32_t *values;
    // Writes what band b is: full for its title, else the short form of a
    // column's line.
    void (*describe)(HtmlWriter &html, int32_t band, bool full);
};

void writeChart(HtmlWriter &html, const BusyHistory &history, const ChartBands &bands);

// The colour of band b of count (the last is the others' grey), as CSS.
const char *bandColour(int32_t band, int32_t count);

// hh:mm:ss of a GMT timestamp in local time; with the date first when
// withDate.
void writeClock(HtmlWriter &html, int64_t gmt, bool withDate);
