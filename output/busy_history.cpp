/*
 * Builds a chart's history from the process list, one interval at a time. After make has set up
 * the tables, addInterval runs once per merge: it picks or opens a step, finds each process's
 * series by hash, and adds its busy and processor time to that step's entries. Steps and entries
 * lie in rings addressed by running counters, so an index is reduced modulo the ring's size only
 * on access, and raising firstStep_ is all it takes to release old steps with their entries. The
 * readers at the end work on the steps still kept.
 */
#include "output/busy_history.h"

#include "platform/procedures.h"
#include "sampling/process_filter.h"

#include <algorithm>

namespace {

constexpr int32_t FEWEST_SERIES = 65536;
constexpr int32_t MOST_SERIES = 1 << 20;
constexpr int64_t ENTRY_SLOTS = int64_t{4} << 20;

// An interval this much longer than the cycle is a gap of the recording
// (the recorder did not run), not a measurement.
bool isGap(int64_t elapsed, int64_t interval) { return interval > 0 && elapsed * 2 > interval * 3; }

uint32_t hashOf(const ProcessHandle &handle) {
    uint32_t hash = 2166136261u;  // FNV-1a over the handle's words
    for (const uint16_t word : handle.words) {
        hash = (hash ^ (word & 0xFF)) * 16777619u;
        hash = (hash ^ (word >> 8)) * 16777619u;
    }
    return hash;
}

// No constructor runs and nothing is cleared, so the hash table depends on the space arriving
// zeroed: seriesFor takes 0 as a free slot. A null result is passed on for make to test.
template <typename T>
T *table(int64_t count) {
    return static_cast<T *>(TABLESPACE_ALLOCATE_(count * int64_t{sizeof(T)}));
}

}  // namespace

bool BusyHistory::make(int32_t capacity, bool keepAll, int64_t intervalCount,
                       int64_t windowMicros, int64_t intervalMicros) {
    keepAll_ = keepAll;
    window_ = windowMicros;
    interval_ = intervalMicros;
    const int64_t intervals =
        keepAll ? intervalCount : (intervalMicros > 0 ? windowMicros / intervalMicros : 1);
    // Rounded up, so that the steps never outnumber the chart's points: 5000 intervals give (5000
    // + 1999) / 2000 = 3 intervals a step, hence 1667 steps.
    stepWidth_ = static_cast<int32_t>(
        std::max<int64_t>(1, (intervals + MAX_CHART_STEPS - 1) / MAX_CHART_STEPS));
    seriesSlots_ = std::clamp(capacity * 4, FEWEST_SERIES, MOST_SERIES);
    // A power of two lets hashMask_ replace a division, and at least twice the series keeps half
    // the slots free, so every probe meets a free one: 65536 series get 131072 slots.
    uint32_t slots = 1;
    while (slots < 2 * static_cast<uint32_t>(seriesSlots_)) slots *= 2;
    hashMask_ = slots - 1;
    stepSlots_ = MAX_CHART_STEPS + 1;  // the window's steps and the one being filled
    entrySlots_ = ENTRY_SLOTS;
    series_ = table<HistorySeries>(seriesSlots_);
    hashSlots_ = table<int32_t>(slots);
    steps_ = table<HistoryStep>(stepSlots_);
    entries_ = table<HistoryEntry>(entrySlots_);
    return series_ != nullptr && hashSlots_ != nullptr && steps_ != nullptr &&
           entries_ != nullptr;
}

int32_t BusyHistory::seriesFor(const ProcessRecord &record, bool &isNew) {
    isNew = false;
    // Linear probing. Series are never removed, so a free slot proves that the handle is new.
    for (uint32_t at = hashOf(record.handle) & hashMask_;; at = (at + 1) & hashMask_) {
        if (hashSlots_[at] == 0) {
            // A full table refuses only new processes; those already known are still found before
            // a free slot is reached. The times of a new series are left to addInterval, which is
            // told by isNew.
            if (seriesCount_ == seriesSlots_) return -1;
            HistorySeries &made = series_[seriesCount_];
            made.handle = record.handle;
            made.cpu = record.cpu;
            made.pin = record.pin;
            made.startTime = record.startTime;
            made.name = record.processName;
            made.program = record.programFile;
            made.owner = record.name5;
            made.cgroupNumber = record.cgroupNumber;
            made.lastStep = -1;
            hashSlots_[at] = ++seriesCount_;
            isNew = true;
            return seriesCount_ - 1;
        }
        const int32_t index = hashSlots_[at] - 1;
        if (PROCESSHANDLE_COMPARE_(series_[index].handle, record.handle) == 2) return index;
    }
}

HistoryStep &BusyHistory::openStep(int64_t start, bool afterGap) {
    // Room must be made before the step is placed, since a merge renumbers the steps and moves the
    // entries that firstEntry counts from.
    if (endStep_ - firstStep_ == stepSlots_) {
        if (keepAll_)
            mergeStepPairs();
        else
            ++firstStep_;
    }
    HistoryStep &made = steps_[endStep_++ % stepSlots_];
    made = {};
    made.start = start;
    made.end = start;
    made.firstEntry = entriesUsed_;
    made.unrecordedBefore = unrecorded_;
    made.afterGap = afterGap;
    return made;
}

void BusyHistory::addEntry(HistoryStep &step, int32_t index, int64_t busyTime, int64_t cpu) {
    HistorySeries &series = series_[index];
    const int64_t stepIndex = endStep_ - 1;
    // A series has one entry per step, however many intervals the step spans. Entries are added
    // only to the newest step, which keeps each step's entries contiguous.
    if (series.lastStep == stepIndex) {
        HistoryEntry &entry = entries_[series.lastEntry % entrySlots_];
        entry.busyTime += busyTime;
        entry.cpu += cpu;
        return;
    }
    // A live run makes room by letting its oldest steps go; a replay keeps
    // every step, and what finds no room counts among the others.
    const auto used = [&] { return entriesUsed_ - steps_[firstStep_ % stepSlots_].firstEntry; };
    while (!keepAll_ && used() >= entrySlots_ && firstStep_ + 1 < endStep_) ++firstStep_;
    // Reached by a replay that is out of room, or by a live step that fills the table alone. The
    // busy time is still counted, but the processor time is not.
    if (used() >= entrySlots_) {
        step.unlistedBusyTime += busyTime;
        return;
    }
    series.lastStep = stepIndex;
    series.lastEntry = entriesUsed_;
    entries_[entriesUsed_++ % entrySlots_] = {index, busyTime, cpu};
    ++step.entryCount;
}

// A replay with more steps than the chart holds: every two neighbouring
// steps become one (a step after a gap begins a step of its own), and the
// entries move down into place.
void BusyHistory::mergeStepPairs() {
    // The merge gives steps new numbers, so an old lastStep could later pass for a current one and
    // send figures to the wrong entry.
    for (int32_t i = 0; i < seriesCount_; ++i) series_[i].lastStep = -1;
    int64_t written = 0;
    int64_t kept = 0;
    // Plain indexes serve here because a replay never drops a step or overwrites an entry, so
    // neither ring has wrapped. Of five steps with the fourth after a gap, the first two merge,
    // the third stays alone and the last two merge, which leaves three.
    for (int64_t read = 0; read < endStep_;) {
        HistoryStep merged = steps_[read];
        const int64_t parts = read + 1 < endStep_ && !steps_[read + 1].afterGap ? 2 : 1;
        merged.firstEntry = written;
        merged.entryCount = 0;
        // A mark of its own for each merged step, below -1 so that it is mistaken neither for
        // "none" nor for a real step: -2 for the first, -3 for the next.
        const int64_t mark = -2 - kept;
        for (int64_t part = read; part < read + parts; ++part) {
            const HistoryStep &from = steps_[part];
            if (part != read) {
                merged.end = from.end;
                merged.measured += from.measured;
                merged.unlistedBusyTime += from.unlistedBusyTime;
                merged.intervals += from.intervals;
            }
            for (int64_t e = from.firstEntry; e < from.firstEntry + from.entryCount; ++e) {
                const HistoryEntry entry = entries_[e];
                HistorySeries &series = series_[entry.series];
                if (series.lastStep == mark) {
                    entries_[series.lastEntry].busyTime += entry.busyTime;
                    entries_[series.lastEntry].cpu += entry.cpu;
                    continue;
                }
                series.lastStep = mark;
                series.lastEntry = written;
                // Writing in place is sound since written never passes e, and the entry was copied
                // out before.
                entries_[written++] = entry;
                ++merged.entryCount;
            }
        }
        steps_[kept++] = merged;
        read += parts;
    }
    for (int32_t i = 0; i < seriesCount_; ++i) series_[i].lastStep = -1;
    endStep_ = kept;
    entriesUsed_ = written;
    // Later steps take twice the intervals, to match the merged ones.
    stepWidth_ *= 2;
}

void BusyHistory::dropOldSteps(int64_t now) {
    // A step goes once its end is a full window old, so one that straddles the window's edge stays
    // whole. The newest step stays whatever its age.
    while (endStep_ - firstStep_ > 1 && now - steps_[firstStep_ % stepSlots_].end >= window_)
        ++firstStep_;
}

void BusyHistory::addInterval(int64_t start, int64_t end) {
    const int64_t elapsed = end - start;
    const bool gap = isGap(elapsed, interval_);
    const bool first = intervalsSeen_++ == 0;
    HistoryStep *step = nullptr;
    // A gap gets no step, only a place in the unrecorded total. The list is still walked with step
    // null, so that new processes get their series and known ones a later lastTime.
    if (gap) {
        unrecorded_ += elapsed;
        gapPending_ = true;
    } else {
        // A step must also be continuous in time: an interval that does not start where the last
        // one ended opens a new step.
        const bool stepFull = endStep_ == firstStep_ ||
                              steps_[(endStep_ - 1) % stepSlots_].intervals >= stepWidth_ ||
                              steps_[(endStep_ - 1) % stepSlots_].end != start;
        step = stepFull || gapPending_ ? &openStep(start, gapPending_)
                                       : &steps_[(endStep_ - 1) % stepSlots_];
        gapPending_ = false;
        step->end = end;
        step->measured += elapsed;
        ++step->intervals;
    }
    // A filter's chart holds its processes alone.
    for (int32_t row = 0; row < listCount; ++row) {
        const ProcessRecord &record = processList[row];
        if (!shownByFilter(record)) continue;
        bool isNew = false;
        const int32_t index = seriesFor(record, isNew);
        if (index < 0) {
            // Busy is weighted by time so that intervals of unequal length can be summed and later
            // divided by the measured time: 5000 over 10 s and 1000 over 30 s average 80000 / 40 =
            // 2000, or 20 percent.
            if (step != nullptr && record.busy > 0)
                step->unlistedBusyTime += int64_t{record.busy} * elapsed;
            continue;
        }
        HistorySeries &series = series_[index];
        series.cpu = record.cpu;
        if (isNew) {
            // Begun within the interval: all it used is the range's. Seen
            // at the first interval of the run: measured over it, as the
            // merge measured it. Otherwise it is measured from now on.
            const bool bornWithin = record.startTime > start && record.startTime <= end;
            series.firstTime = bornWithin ? record.startTime : first && !gap ? start : end;
            // Kept apart from the entries because a process first seen after the run's first
            // interval gets no entry for that interval; cpuUsed adds it back.
            series.bornCpu = bornWithin && !gap ? record.cpuTime : 0;
            series.unrecordedAtFirst = unrecorded_;
        }
        series.lastTime = end;
        series.unrecordedAtLast = unrecorded_;
        // A process new to the list has no figure yet; at the run's first
        // interval the merge measured every process it knew.
        if (step != nullptr && (!isNew || first) && (record.busy > 0 || record.cpuDelta > 0))
            addEntry(*step, index, int64_t{record.busy} * elapsed, record.cpuDelta);
    }
    if (!keepAll_) dropOldSteps(end);
}

int64_t BusyHistory::firstTime() const {
    return endStep_ > firstStep_ ? steps_[firstStep_ % stepSlots_].start : 0;
}

int64_t BusyHistory::lastTime() const {
    return endStep_ > firstStep_ ? steps_[(endStep_ - 1) % stepSlots_].end : 0;
}

// Gaps before the first step kept are subtracted: with 90 s unrecorded in all and 60 s before that
// step, 30 s remain.
int64_t BusyHistory::unrecordedInWindow() const {
    return endStep_ > firstStep_ ? unrecorded_ - steps_[firstStep_ % stepSlots_].unrecordedBefore
                                 : unrecorded_;
}

bool BusyHistory::inWindow(int32_t index) const {
    return endStep_ > firstStep_ && series_[index].lastTime > firstTime();
}

// The early processor time counts only if the series began within the steps kept. The array is
// assigned before it is added to, so the caller need not clear it.
void BusyHistory::cpuUsed(int64_t *cpuOfSeries) const {
    const int64_t from = firstTime();
    for (int32_t i = 0; i < seriesCount_; ++i)
        cpuOfSeries[i] = series_[i].firstTime >= from ? series_[i].bornCpu : 0;
    for (int64_t s = firstStep_; s < endStep_; ++s) {
        const HistoryStep &at = step(s);
        for (int64_t e = at.firstEntry; e < at.firstEntry + at.entryCount; ++e)
            cpuOfSeries[entry(e).series] += entry(e).cpu;
    }
}

// A life that began before the first step kept is cut to that step's start, and the gap count is
// taken from the same point. Measured from 100 to 400 with 50 unrecorded between, a series lived
// 250; if the steps begin at 200, after that gap, it lived 200.
int64_t BusyHistory::livedTime(int32_t index) const {
    const HistorySeries &series = series_[index];
    int64_t from = series.firstTime;
    int64_t unrecordedAtFrom = series.unrecordedAtFirst;
    if (endStep_ > firstStep_ && from < firstTime()) {
        from = firstTime();
        unrecordedAtFrom = steps_[firstStep_ % stepSlots_].unrecordedBefore;
    }
    const int64_t lived = series.lastTime - from - (series.unrecordedAtLast - unrecordedAtFrom);
    // A series last seen before the first step kept would come out negative.
    return std::max<int64_t>(lived, 0);
}
