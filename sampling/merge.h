// Folds the latest sample into the process list and computes each known
// process's CPU busy over the measuring interval.
#pragma once

#include <cstdint>

// Reads the sample table, sampleCount and cycleTime; changes the process
// list and listCount. The first merge of a run may take the sample table
// over as the list: the two tables then change places (sampleTable and
// processList each name the other one's table).
//
// listCount must be what the previous merge left: 0 at the start of a run,
// so that the first merge takes the first sample in whole (up to
// maxListed() records). Afterwards the list holds every sampled process it
// has room for, in ascending order of cpu, then pin; a process seen before
// has busy = processor time used since the last merge / cycleTime, in
// hundredths of a percent, and the processor, name and program file of
// the latest sample; a new one has busy 0 and cpuDelta 0; a process
// missing from the sample is gone.
void MERGEPROCS();

// Makes the merge's own tables for up to capacity records (see
// makeProcessTables). False when there is no room.
bool makeMergeTables(int32_t capacity);
