// The run's tables and settings: global, fixed in size, zero at start.
#include "sampling/process_record.h"
#include "sampling/settings.h"

ProcessRecord sampleTable[MAX_PROCESSES];
ProcessRecord processList[MAX_PROCESSES];
int16_t sampleCount = 0;
int16_t listCount = 0;
void *sortPointers[MAX_PROCESSES];

int32_t cycleTime = 0;
int16_t byCpuTime = FLAG_CLEAR;
int16_t byCpuBusy = FLAG_CLEAR;
int16_t byStartTime = FLAG_CLEAR;
int16_t byProcName = FLAG_CLEAR;
