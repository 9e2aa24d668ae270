// The parts of the page around the charts: its head with the style, what
// it covers, the tables of figures, and its end.
#pragma once

#include "output/busy_history.h"
#include "output/html_writer.h"

#include <cstdint>

// From the doctype to the page's heading; first and last are the GMT
// timestamps it covers.
void writePageHead(HtmlWriter &html, int64_t first, int64_t last);

// The range the charts cover, their steps and the time not recorded.
void writeRangeSummary(HtmlWriter &html, const BusyHistory &history);

// The processes that used a processor within the steps kept, each with its
// busy over the range (its processor time within it over the part of it
// that it lived, gaps left out), in the report's order. Needs chooseBands.
void writeRangeTable(HtmlWriter &html, const BusyHistory &history);

// A listing or a measurement: the process list as the text report shows it.
void writeListTable(HtmlWriter &html, int64_t now);

void writePageEnd(HtmlWriter &html);
