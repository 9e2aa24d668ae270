// The merge as its plain form does it: every sample record is searched for
// by a scan from the first list record, one handle comparison per record
// tried, and the list is always sorted again without a work array. Shared by
// the tests (as the reference the indexed merge must equal) and by the
// benchmark (as the cost the index saves).
#pragma once

#include "platform/procedures.h"
#include "sampling/busy.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"

inline void plainScanMerge() {
    for (int32_t i = 0; i < listCount; ++i) processList[i].busy = NOT_SEEN;

    const int32_t sampled = sampleCount;
    for (int32_t s = 0; s < sampled; ++s) {
        const ProcessRecord &sample = sampleTable[s];
        int32_t found = -1;
        for (int32_t j = 0; j < listCount; ++j) {
            if (PROCESSHANDLE_COMPARE_(processList[j].handle, sample.handle) == 2) {
                found = j;
                break;
            }
        }
        if (found >= 0) {
            ProcessRecord &known = processList[found];
            known.cpuDelta = cpuTimeGrowth(known.cpuTime, sample.cpuTime);
            known.busy = busyBetweenReadings(known.cpuDelta, known.cpuTimeReadAt,
                                             sample.cpuTimeReadAt, cycleTime);
            known.cpuTimeReadAt = sample.cpuTimeReadAt;
            known.cpuTime = sample.cpuTime;
            known.cpu = sample.cpu;
            known.programFile = sample.programFile;
            known.processName = sample.processName;
        } else if (listCount < maxListed()) {
            processList[listCount++] = sample;
        }
    }

    int32_t live = listCount;
    for (int32_t i = 0; i < listCount; ++i) {
        if (processList[i].busy != NOT_SEEN) continue;
        processList[i].cpu = VANISHED_CPU;
        --live;
    }
    HEAPSORTX_(processList, listCount, RECORD_WORDS, compareAs<ProcessRecord, ASC_CPUPIN>);
    listCount = live;
}
