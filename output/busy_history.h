// The busy figures of a cycle's intervals, kept for a page that charts them:
// each process seen (a series) with what it used and how long it was
// measured, and for each step of the chart (one interval, or several when a
// run has more intervals than a chart has points) the busy of every process
// that used a processor in it. An idle process costs one look-up an
// interval and nothing in the steps.
//
// The tables are made once, to the node's capacity, in table space whose
// pages are given as they are first used; a run longer than the chart
// keeps either everything in wider steps (a replay, whose length is known)
// or only the last window (a live run).
#pragma once

#include "sampling/process_record.h"

#include <cstdint>

inline constexpr int32_t MAX_CHART_STEPS = 2000;

struct HistorySeries {
    ProcessHandle handle;
    int16_t cpu;
    int32_t pin;
    int64_t startTime;  // GMT Julian timestamp
    CountedName name;
    CountedName program;
    CountedName owner;
    int32_t cgroupNumber;
    // The measured life: from firstTime to lastTime, with the time the
    // recording missed (its gaps) before each, so that a gap inside it is
    // left out.
    int64_t firstTime;
    int64_t lastTime;
    int64_t unrecordedAtFirst;
    int64_t unrecordedAtLast;
    int64_t bornCpu;  // what it used before it was first seen, when it began after the first pass
    int64_t lastStep;   // the step of its latest entry; -1 for none
    int64_t lastEntry;  // that entry
};

struct HistoryEntry {
    int32_t series;
    int64_t busyTime;  // busy (hundredths of a percent) times microseconds of its intervals
    int64_t cpu;       // processor time used, microseconds
};

struct HistoryStep {
    int64_t start;      // GMT Julian timestamps
    int64_t end;
    int64_t measured;   // microseconds of its intervals
    int64_t firstEntry;
    int64_t entryCount;
    int64_t unlistedBusyTime;  // processes the tables had no room for
    int64_t unrecordedBefore;  // the gaps of the recording before it, microseconds
    int32_t intervals;
    bool afterGap;
};

class BusyHistory {
public:
    // keepAll: a replay of intervalCount intervals, all kept (in steps of
    // as many intervals as keep the chart within MAX_CHART_STEPS); otherwise
    // a live run that keeps the last windowMicros. False when there is no
    // room for the tables.
    bool make(int32_t capacity, bool keepAll, int64_t intervalCount, int64_t windowMicros,
              int64_t intervalMicros);

    // The interval that ends with the merge just made (the process list):
    // from start to end, GMT Julian timestamps.
    void addInterval(int64_t start, int64_t end);

    int64_t firstStep() const { return firstStep_; }
    int64_t endStep() const { return endStep_; }
    const HistoryStep &step(int64_t index) const { return steps_[index % stepSlots_]; }
    const HistoryEntry &entry(int64_t index) const { return entries_[index % entrySlots_]; }
    int32_t seriesCount() const { return seriesCount_; }
    int32_t seriesCapacity() const { return seriesSlots_; }
    const HistorySeries &series(int32_t index) const { return series_[index]; }
    int64_t unrecorded() const { return unrecorded_; }
    // Since the start of the first step kept.
    int64_t unrecordedInWindow() const;
    int64_t firstTime() const;
    int64_t lastTime() const;
    // Whether the series lived within the steps kept.
    bool inWindow(int32_t series) const;
    // The processor time each series used within the steps kept, into
    // cpuOfSeries (seriesCount() of them).
    void cpuUsed(int64_t *cpuOfSeries) const;
    // The time the series was measured within the steps kept, gaps left out.
    int64_t livedTime(int32_t series) const;

private:
    int32_t seriesFor(const ProcessRecord &record, bool &isNew);
    HistoryStep &openStep(int64_t start, bool afterGap);
    void addEntry(HistoryStep &step, int32_t series, int64_t busyTime, int64_t cpu);
    void mergeStepPairs();
    void dropOldSteps(int64_t now);

    bool keepAll_ = true;
    int64_t window_ = 0;
    int64_t interval_ = 0;
    int32_t stepWidth_ = 1;  // intervals in a step

    HistorySeries *series_ = nullptr;
    int32_t seriesCount_ = 0;
    int32_t seriesSlots_ = 0;
    int32_t *hashSlots_ = nullptr;  // a series's index plus one; 0: free
    uint32_t hashMask_ = 0;

    HistoryStep *steps_ = nullptr;
    int64_t stepSlots_ = 0;
    int64_t firstStep_ = 0;
    int64_t endStep_ = 0;

    HistoryEntry *entries_ = nullptr;
    int64_t entrySlots_ = 0;
    int64_t entriesUsed_ = 0;  // the end of the last step's entries

    int64_t intervalsSeen_ = 0;
    int64_t unrecorded_ = 0;
    bool gapPending_ = false;  // the next step begins after a gap
};
