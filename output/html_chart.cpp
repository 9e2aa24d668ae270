/*
 * Draws the figures of a ChartBands as stacked SVG areas over a history's steps, with axes, hover
 * columns and a legend. writeChart finds the highest total first, because writeBusyAxis rounds it
 * up to the top value that scales every band. Grid, bands and columns are then written in that
 * order, since SVG paints later elements over earlier ones. Positions along the time axis are in
 * tenths of a unit, heights in whole units. The values must have one row for each step from the
 * history's first.
 */
#include "output/html_chart.h"

#include "output/local_time.h"

#include <algorithm>

namespace {

// The plot's area within the chart, in SVG units (pixels at 100 %).
constexpr int32_t PLOT_WIDTH = 1000;
constexpr int32_t PLOT_HEIGHT = 300;
constexpr int32_t LEFT = 64;
constexpr int32_t TOP = 12;
constexpr int32_t BOTTOM = 44;
constexpr int32_t RIGHT = 40;
constexpr int64_t MICROS_PER_SECOND = 1'000'000;

// Colours that stay apart from each other and from the others' grey.
constexpr const char *PALETTE[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                   "#8c564b", "#e377c2", "#17becf", "#bcbd22", "#393b79",
                                   "#ad494a", "#637939", "#7b4173", "#3182bd", "#e6550d",
                                   "#31a354", "#756bb1", "#843c39", "#8c6d31", "#de9ed6"};
constexpr int32_t PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];
constexpr const char *OTHERS_COLOUR = "#c7c7c7";

// Writes the last two digits with a leading zero, 7 as 07; the value must not be negative.
void two(HtmlWriter &html, int32_t value) {
    const char digits[2] = {static_cast<char>('0' + value / 10 % 10),
                            static_cast<char>('0' + value % 10)};
    html.raw({digits, 2});
}

// A length along the time axis, in tenths of a unit.
struct Axis {
    int64_t first;
    int64_t span;
    // For a span of 60 s, a time 15 s after first gives 2500 tenths, which is x = 250.0. The
    // product is formed in 128 bits because microseconds times 10000 can pass 64 bits on a very
    // long span. Times outside the span land on the nearer edge, and an empty span puts everything
    // at 0.
    int64_t tenthsAt(int64_t time) const {
        if (span <= 0) return 0;
        const __int128 scaled = static_cast<__int128>(time - first) * PLOT_WIDTH * 10 / span;
        return std::clamp<int64_t>(static_cast<int64_t>(scaled), 0, PLOT_WIDTH * 10);
    }
};

void tenths(HtmlWriter &html, int64_t value) { html.fixed(value, 1); }

// SVG's y grows downwards, so 0 lies at PLOT_HEIGHT and top at 0: 2500 of 10000 gives 300 - 75 =
// 225. Values above top are cut off at the upper edge.
int32_t heightOf(int64_t value, int64_t top) {
    if (top <= 0) return PLOT_HEIGHT;
    return static_cast<int32_t>(PLOT_HEIGHT - std::min<int64_t>(value, top) * PLOT_HEIGHT / top);
}

// The steps kept, split where the recording has a gap or the steps do not
// meet: each such run is drawn as one piece of every band.
template <typename EachRun>
void forEachRun(const BusyHistory &history, EachRun eachRun) {
    // Runs are handed over as from and to, with to excluded: steps 5, 6, 7 with a gap before 7
    // give (5, 7) and (7, 8). A history without steps gives no call.
    int64_t runFirst = history.firstStep();
    for (int64_t s = history.firstStep(); s < history.endStep(); ++s) {
        // Tested before breaks, so that the step after the last one is not read.
        const bool last = s + 1 == history.endStep();
        const bool breaks = !last && (history.step(s + 1).afterGap ||
                                      history.step(s + 1).start != history.step(s).end);
        if (last || breaks) {
            eachRun(runFirst, s + 1);
            runFirst = s + 1;
        }
    }
}

// The band's outline over one run of steps: along its top from left to
// right, then back along its bottom, which is the top of the bands below.
void writeBandPiece(HtmlWriter &html, const BusyHistory &history, const ChartBands &bands,
                    const Axis &axis, int64_t top, int32_t band, int64_t from, int64_t to) {
    const int64_t firstStep = history.firstStep();
    // The sum of the lower bands in a step. A band's upper edge is the same sum as the next band's
    // lower edge and is rounded by the same heightOf, so neighbours meet without a seam.
    const auto below = [&](int64_t s) {
        int64_t sum = 0;
        for (int32_t b = 0; b < band; ++b) sum += bands.values[(s - firstStep) * bands.count + b];
        return sum;
    };
    const auto at = [&](int64_t s) {
        return below(s) + bands.values[(s - firstStep) * bands.count + band];
    };
    html.raw("M");
    tenths(html, axis.tenthsAt(history.step(from).start));
    html.raw(" ").integer(heightOf(below(from), top));
    // No height is -1, so the first comparison writes a V.
    int32_t y = -1;
    for (int64_t s = from; s < to; ++s) {
        const int32_t height = heightOf(at(s), top);
        if (height != y) html.raw("V").integer(height);
        y = height;
        // A horizontal line is written only where the height is about to change or the run ends.
        // Heights 200, 200, 180 become V200, H to the end of the second step, V180, H to the end
        // of the third, which keeps long flat stretches short.
        if (s + 1 == to || heightOf(at(s + 1), top) != y) {
            html.raw("H");
            tenths(html, axis.tenthsAt(history.step(s).end));
        }
    }
    // y still holds the height at the right end, so no V is written there when the band has no
    // thickness in the last step. The way back uses each step's start where the way out used its
    // end.
    for (int64_t s = to - 1; s >= from; --s) {
        const int32_t height = heightOf(below(s), top);
        if (height != y) html.raw("V").integer(height);
        y = height;
        if (s == from || heightOf(below(s - 1), top) != y) {
            html.raw("H");
            tenths(html, axis.tenthsAt(history.step(s).start));
        }
    }
    html.raw("Z");
}

// Ticks at round times of day: the first spacing that gives at most a dozen.
void writeTimeAxis(HtmlWriter &html, const Axis &axis) {
    constexpr int64_t SPACINGS[] = {60,   120,   300,   600,   900,   1800, 3600,
                                    7200, 10800, 21600, 43200, 86400, 172800, 604800};
    int64_t spacing = SPACINGS[sizeof SPACINGS / sizeof SPACINGS[0] - 1] * MICROS_PER_SECOND;
    // Two hours are 7200 s: spacings of 60, 120 and 300 s give 120, 60 and 24 intervals, 600 s
    // gives 12 and is taken. A span too long for the whole list keeps the last spacing.
    for (const int64_t seconds : SPACINGS)
        if (axis.span / (seconds * MICROS_PER_SECOND) <= 12) {
            spacing = seconds * MICROS_PER_SECOND;
            break;
        }
    // Beyond half a day the hours alone could be ambiguous, so ticks at local midnight also get
    // the date, on a second line within BOTTOM.
    const bool days = axis.span > 86400 * MICROS_PER_SECOND / 2;
    const int64_t offset = localTimeOf(axis.first).offsetMinutes * 60 * MICROS_PER_SECOND;
    const int64_t firstLocal = axis.first + offset;
    // Rounds up in local time and then goes back to GMT, so ticks fall on round local times. With
    // an hour's spacing and an offset of +5:30, a start at 10:10 GMT is 15:40 local; the first
    // tick is 16:00 local, 10:30 GMT.
    int64_t tick = (firstLocal + spacing - 1) / spacing * spacing - offset;
    for (; tick <= axis.first + axis.span; tick += spacing) {
        const int64_t x = axis.tenthsAt(tick);
        // Converted for each tick, so a label shows the local time at that moment, even if the
        // offset changes within the span.
        const LocalTime local = localTimeOf(tick);
        html.raw("<line class=\"grid\" x1=\"");
        tenths(html, x);
        html.raw("\" x2=\"");
        tenths(html, x);
        html.raw("\" y1=\"0\" y2=\"").integer(PLOT_HEIGHT).raw("\"/><line class=\"tick\" x1=\"");
        tenths(html, x);
        html.raw("\" x2=\"");
        tenths(html, x);
        html.raw("\" y1=\"").integer(PLOT_HEIGHT).raw("\" y2=\"").integer(PLOT_HEIGHT + 4);
        html.raw("\"/><text x=\"");
        tenths(html, x);
        html.raw("\" y=\"").integer(PLOT_HEIGHT + 18).raw("\" text-anchor=\"middle\">");
        two(html, local.hour);
        html.raw(":");
        two(html, local.minute);
        html.raw("</text>");
        if (days && local.hour == 0 && local.minute == 0) {
            html.raw("<text x=\"");
            tenths(html, x);
            html.raw("\" y=\"").integer(PLOT_HEIGHT + 34).raw("\" text-anchor=\"middle\">");
            html.integer(local.year).raw("-");
            two(html, local.month);
            html.raw("-");
            two(html, local.day);
            html.raw("</text>");
        }
        html.endLine();
    }
}

// Lines at round figures of busy, at most five above the base.
int64_t writeBusyAxis(HtmlWriter &html, int64_t highest) {
    constexpr int64_t STEPS[] = {100, 200, 500, 1000, 2000, 2500, 5000, 10000, 20000, 50000,
                                 100000, 200000, 500000, 1000000, 2000000, 5000000};
    int64_t step = STEPS[sizeof STEPS / sizeof STEPS[0] - 1];
    // Values are hundredths of a percent. A highest total of 23000 needs 10 steps of 2500 but 5 of
    // 5000, so lines come every 50 % and top is 25000.
    for (const int64_t candidate : STEPS)
        if ((highest + candidate - 1) / candidate <= 5) {
            step = candidate;
            break;
        }
    // At least one step high, so a chart with no busy at all still gets a top of 100 and not 0.
    const int64_t top = std::max<int64_t>(1, (highest + step - 1) / step) * step;
    for (int64_t value = 0; value <= top; value += step) {
        const int32_t y = heightOf(value, top);
        html.raw("<line class=\"grid\" x1=\"0\" x2=\"").integer(PLOT_WIDTH);
        html.raw("\" y1=\"").integer(y).raw("\" y2=\"").integer(y);
        html.raw("\"/><text x=\"-6\" y=\"").integer(y + 4).raw("\" text-anchor=\"end\">");
        html.integer(value / 100).raw(" %</text>");
        html.endLine();
    }
    return top;
}

// Writes one full-height rectangle for each step. The page's style makes them transparent, so they
// catch the pointer without hiding the bands below.
void writeColumns(HtmlWriter &html, const BusyHistory &history, const ChartBands &bands,
                  const Axis &axis) {
    html.raw("<g class=\"columns\">");
    html.endLine();
    const int64_t firstStep = history.firstStep();
    for (int64_t s = firstStep; s < history.endStep(); ++s) {
        const HistoryStep &step = history.step(s);
        const int64_t left = axis.tenthsAt(step.start);
        html.raw("<rect x=\"");
        tenths(html, left);
        html.raw("\" y=\"0\" width=\"");
        // At least a tenth of a unit wide, so that a very short step still has an area to point
        // at.
        tenths(html, std::max<int64_t>(axis.tenthsAt(step.end) - left, 1));
        html.raw("\" height=\"").integer(PLOT_HEIGHT).raw("\"><title>");
        writeClock(html, step.start, false);
        html.raw(" to ");
        writeClock(html, step.end, false);
        for (int32_t b = 0; b < bands.count; ++b) {
            const int32_t value = bands.values[(s - firstStep) * bands.count + b];
            // Bands with nothing in this step are left out, which keeps the hover text to those
            // that count.
            if (value <= 0) continue;
            html.raw("\n");
            bands.describe(html, b, false);
            html.raw(": ").fixed(value, 2);
        }
        html.raw("</title></rect>");
        html.endLine();
    }
    html.raw("</g>");
    html.endLine();
}

// Which colour is which, under the chart, busiest first.
void writeLegend(HtmlWriter &html, const ChartBands &bands) {
    html.raw("<ul class=\"legend\">");
    for (int32_t b = 0; b < bands.count; ++b) {
        html.raw("<li><span style=\"background:").raw(bandColour(b, bands.count));
        html.raw("\"></span>");
        bands.describe(html, b, false);
        html.raw("</li>");
    }
    html.raw("</ul>");
    html.endLine();
}

}  // namespace

const char *bandColour(int32_t band, int32_t count) {
    // The last band is grey whatever its number. The others repeat after PALETTE_SIZE colours, so
    // band 20 looks like band 0.
    return band == count - 1 ? OTHERS_COLOUR : PALETTE[band % PALETTE_SIZE];
}

void writeClock(HtmlWriter &html, int64_t gmt, bool withDate) {
    const LocalTime local = localTimeOf(gmt);
    if (withDate) {
        html.integer(local.year).raw("-");
        two(html, local.month);
        html.raw("-");
        two(html, local.day);
        html.raw(" ");
    }
    two(html, local.hour);
    html.raw(":");
    two(html, local.minute);
    html.raw(":");
    two(html, local.second);
}

void writeChart(HtmlWriter &html, const BusyHistory &history, const ChartBands &bands) {
    const Axis axis{history.firstTime(), history.lastTime() - history.firstTime()};
    // The largest sum of all bands in one step. The stack reaches this height, so the axis must be
    // made from the sum and not from the largest single band.
    int64_t highest = 0;
    for (int64_t s = history.firstStep(); s < history.endStep(); ++s) {
        int64_t sum = 0;
        for (int32_t b = 0; b < bands.count; ++b)
            sum += bands.values[(s - history.firstStep()) * bands.count + b];
        highest = std::max(highest, sum);
    }
    html.raw("<svg class=\"chart\" id=\"").raw(bands.id);
    html.raw("\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 ");
    html.integer(LEFT + PLOT_WIDTH + RIGHT).raw(" ").integer(TOP + PLOT_HEIGHT + BOTTOM);
    html.raw("\" width=\"").integer(LEFT + PLOT_WIDTH + RIGHT).raw("\" height=\"");
    html.integer(TOP + PLOT_HEIGHT + BOTTOM).raw("\" role=\"img\">");
    html.endLine();
    // Moves the origin to the plot's corner; what is drawn inside the group ignores the margins,
    // and axis labels may use negative x.
    html.raw("<g transform=\"translate(").integer(LEFT).raw(" ").integer(TOP).raw(")\">");
    html.endLine();
    const int64_t top = writeBusyAxis(html, highest);
    writeTimeAxis(html, axis);
    html.raw("<g class=\"bands\">");
    html.endLine();
    for (int32_t b = 0; b < bands.count; ++b) {
        html.raw("<path class=\"band\" data-band=\"").integer(b).raw("\" fill=\"");
        html.raw(bandColour(b, bands.count)).raw("\" d=\"");
        // The pieces of all runs go into one path, so a band broken by gaps remains a single
        // element with one title.
        forEachRun(history, [&](int64_t from, int64_t to) {
            writeBandPiece(html, history, bands, axis, top, b, from, to);
        });
        html.raw("\"><title>");
        bands.describe(html, b, true);
        html.raw("</title></path>");
        html.endLine();
    }
    html.raw("</g>");
    html.endLine();
    writeColumns(html, history, bands, axis);
    html.raw("</g></svg>");
    html.endLine();
    writeLegend(html, bands);
}
