// Everything the program knows about one process, and the two tables that
// hold such records: the sample table, refilled by every sampling pass, and
// the process list, which lives for the whole run.
#pragma once

#include "platform/procedures.h"

#include <cstdint>

inline constexpr int16_t MAX_PROCESSES = 9000;
// The list is kept one below the table size (see MERGEPROCS).
inline constexpr int16_t MAX_LISTED = MAX_PROCESSES - 1;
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

// A string of at most 36 bytes with its length.
struct CountedName {
    int16_t length;
    char text[NAME_BYTES];
};

struct ProcessRecord {
    int16_t cpu;            // processor the process was found on
    int32_t pin;            // process identification number (attribute 38)
    int16_t priA;           // priority (attribute 42)
    int16_t priB;           // second priority (attribute 43)
    int64_t cpuTime;        // processor time used, microseconds (attribute 30)
    int64_t cpuTimeReadAt;  // when cpuTime was read, microseconds (attribute 230)
    int64_t startTime;      // creation, Julian timestamp (attribute 53)
    int32_t busy;           // hundredths of a percent over the last interval
    int64_t cpuDelta;       // processor time used in the last interval
    ProcessHandle handle;   // attribute 48
    CountedName programFile;  // attribute 4
    CountedName name5;        // attribute 5, kept but never read
    CountedName processName;  // attribute 39; blank-filled to 36 bytes
};

static_assert(sizeof(ProcessRecord) % 2 == 0, "records are moved as whole 16-bit words");
inline constexpr int16_t RECORD_WORDS = sizeof(ProcessRecord) / 2;

extern ProcessRecord sampleTable[MAX_PROCESSES];
extern ProcessRecord processList[MAX_PROCESSES];
extern int16_t sampleCount;
extern int16_t listCount;
extern void *sortPointers[MAX_PROCESSES];
