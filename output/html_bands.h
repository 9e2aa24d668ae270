// Which processes and which control groups get bands of their own in the
// page's charts (the ones that used the most processor time over the steps
// kept, as many as REPORTFORMAT_ tells), and each step's figure of every
// band, made from the same busy figures as the interval's report.
#pragma once

#include "output/busy_history.h"
#include "output/html_chart.h"

#include <cstdint>

// The most bands a chart has of its own, besides the others.
inline constexpr int32_t MAX_BANDS = 100;

// Makes the tables for a history of up to seriesCapacity series. False when
// there is no room.
bool makeBandTables(int32_t seriesCapacity);

// Chooses the bands of both charts and works out their figures.
void chooseBands(const BusyHistory &history);

ChartBands processBands();
ChartBands cgroupBands();

// What series used within the steps kept, as chooseBands worked it out.
int64_t seriesCpu(int32_t series);

// A work table of a series index for each series, for the page's own order.
int32_t *seriesOrder();
