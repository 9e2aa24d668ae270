// Everything the program knows about one process, and the two tables that
// hold such records: the sample table, refilled by every sampling pass, and
// the process list, which lives for the whole run.
#pragma once

#include "platform/procedures.h"

#include <cstdint>

inline constexpr int16_t NAME_BYTES = ATTRIBUTE_TEXT_BYTES;

// busy of a list record during a merge until its process is found again.
// busy is never negative, so no real figure can be mistaken for it.
inline constexpr int32_t NOT_SEEN = -1;
// cpu of a list record whose process was missing from the latest sample:
// above every processor number, so that it sorts behind all live ones (the
// cpu, pin order compares cpu as an unsigned 16-bit number).
inline constexpr int16_t VANISHED_CPU = INT16_MAX;
static_assert(VANISHED_CPU >= MAX_PROCESSORS && VANISHED_CPU > 0,
              "a vanished record sorts behind the highest processor");

// A string of at most NAME_BYTES bytes with its length.
struct CountedName {
    int16_t length;
    char text[NAME_BYTES];
};

// One process as a sampling pass found it. The field names are the
// design's; each comment says which attribute of PROCESS_GETINFOLIST_ the
// field holds.
struct ProcessRecord {
    int16_t cpu;            // the processor the pass found the process on (no attribute)
    int32_t pin;            // attribute 38, the process identification number
    int16_t priA;           // attribute 42, the current priority
    int16_t priB;           // attribute 43, the initial priority
    int64_t cpuTime;        // attribute 30, processor time used, microseconds
    int64_t cpuTimeReadAt;  // attribute 230, when cpuTime was read, microseconds
    int64_t startTime;      // attribute 53, creation time, Julian timestamp (GMT)
    int32_t busy;           // hundredths of a percent over the last interval (computed)
    int64_t cpuDelta;       // processor time used in the last interval (computed)
    ProcessHandle handle;   // attribute 48, the process handle
    CountedName programFile;  // attribute 4, the program file name
    CountedName name5;        // attribute 5, the owner's name; read by the reports for programs
    CountedName processName;  // attribute 39, the process name; blank-filled to NAME_BYTES
    int32_t cgroupNumber;     // attribute 231, the control group; 0 when none is known
};

static_assert(sizeof(ProcessRecord) % 2 == 0, "records are moved as whole 16-bit words");
inline constexpr int16_t RECORD_WORDS = sizeof(ProcessRecord) / 2;

// The tables hold maxProcesses records each: the node's capacity, as the
// platform tells it when they are made. They are made once, before the
// first pass, and never freed or resized; their pages are given as they
// are first used, so that a run touches memory for the processes it sees.
extern ProcessRecord *sampleTable;
extern ProcessRecord *processList;
extern int32_t sampleCount;
extern int32_t listCount;
extern void **sortPointers;  // the report-order sort's work area
extern int32_t maxProcesses;
// The list is kept one below the table size (see MERGEPROCS).
inline int32_t maxListed() { return maxProcesses - 1; }

// Makes the tables (and the merge's own) to the node's capacity. False
// when the address space has no room for them. A later call for a node
// whose capacity is not larger keeps the tables and takes its capacity.
bool makeProcessTables();
