// The program's run state as it is when the program starts: empty tables
// (made for the installed system's capacity),
// no interval, no sort key, an empty line buffer and no OUT file. Tests and
// benchmarks that drive the program's passes themselves begin (and end)
// with it, so that nothing one of them chose reaches the next.
#pragma once

#include "lib/line_buffer.h"
#include "output/out_file.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_keys.h"

inline void resetRunState() {
    makeProcessTables();
    sampleCount = 0;
    listCount = 0;
    cycleTime = 0;
    measuredSpan = {};
    clearSortKeys();
    linePtr = lineBuffer;
    outFile = -1;
}
