/*
 * Ranks the series of a busy history by processor time, first one by one and then summed by
 * control group, and turns the leaders into numbered bands with a table of figures by step and
 * band for each chart. makeBandTables must succeed before chooseBands, and chooseBands must run
 * before the bands or seriesCpu are read. The results stay in tables shared by the functions here,
 * so a ChartBands points into them and shows new figures after the next chooseBands. The history
 * must stay alive as long as bands are described, because only its address is kept.
 */
#include "output/html_bands.h"

#include "output/process_text.h"
#include "platform/procedures.h"

#include <algorithm>

namespace {

int64_t *cpuOfSeries = nullptr;
// Scratch for chooseTop, which refills it from the start on each call; between calls seriesOrder
// lends it out.
int32_t *order = nullptr;
int32_t *bandOfSeries = nullptr;  // the process chart's band; -1: the others
// Control groups: each series's group, and each group's number, processor
// time and band.
int32_t *groupOfSeries = nullptr;
int32_t *groupNumber = nullptr;
int64_t *groupCpu = nullptr;
int32_t *bandOfGroup = nullptr;
int32_t *groupSlots = nullptr;  // a group's index plus one; 0: free
uint32_t groupMask = 0;
int32_t groupCount = 0;

int32_t *processValues = nullptr;
int32_t *cgroupValues = nullptr;

// Band number to series index, the reverse of bandOfSeries; cgroupTop does the same for group
// indexes.
int32_t processTop[MAX_BANDS];
int32_t processTopCount = 0;
int32_t cgroupTop[MAX_BANDS];
int32_t cgroupTopCount = 0;

template <typename T>
T *table(int64_t count) {
    return static_cast<T *>(TABLESPACE_ALLOCATE_(count * int64_t{sizeof(T)}));
}

int32_t wantedBands() {
    int32_t wanted = 0;
    // The clamp matters because processTop and cgroupTop have room for MAX_BANDS entries and no
    // more.
    REPORTFORMAT_(&wanted);
    return std::clamp<int32_t>(wanted, 0, MAX_BANDS);
}

// Finds the group of a number or adds it, by linear probing from a multiplicative hash. The search
// ends because the slots are at least twice the series capacity, so a free one is left while the
// history keeps within that capacity.
int32_t groupFor(int32_t number) {
    for (uint32_t at = (static_cast<uint32_t>(number) * 2654435761u) & groupMask;;
         at = (at + 1) & groupMask) {
        if (groupSlots[at] == 0) {
            groupNumber[groupCount] = number;
            groupCpu[groupCount] = 0;
            // Stores the index plus one: the first group puts 1 in its slot and 0 is returned.
            groupSlots[at] = ++groupCount;
            return groupCount - 1;
        }
        if (groupNumber[groupSlots[at] - 1] == number) return groupSlots[at] - 1;
    }
}

void groupSeries(const BusyHistory &history) {
    // Empties just the slots the last call filled, instead of the whole table. The probe looks for
    // the group's own entry and must not stop at a free slot, since groups cleared before it leave
    // holes in the chain. groupCount and groupNumber must still hold the old groups here.
    for (int32_t i = 0; i < groupCount; ++i) {
        const int32_t number = groupNumber[i];
        for (uint32_t at = (static_cast<uint32_t>(number) * 2654435761u) & groupMask;;
             at = (at + 1) & groupMask)
            if (groupSlots[at] == i + 1) {
                groupSlots[at] = 0;
                break;
            }
    }
    groupCount = 0;
    for (int32_t s = 0; s < history.seriesCount(); ++s) {
        groupOfSeries[s] = groupFor(history.series(s).cgroupNumber);
        groupCpu[groupOfSeries[s]] += cpuOfSeries[s];
    }
}

// The count candidates that used the most, most first (ties: the first
// seen), those that used nothing left out; their band numbers in bandOf.
int32_t chooseTop(int32_t candidates, const int64_t *cpu, int32_t wanted, int32_t *top,
                  int32_t *bandOf) {
    for (int32_t i = 0; i < candidates; ++i) {
        order[i] = i;
        bandOf[i] = -1;
    }
    const int32_t count = std::min(wanted, candidates);
    // Only the first count places get sorted. The index breaks ties, so equal figures give the
    // same bands each time.
    std::partial_sort(order, order + count, order + candidates, [cpu](int32_t a, int32_t b) {
        return cpu[a] != cpu[b] ? cpu[a] > cpu[b] : a < b;
    });
    int32_t chosen = 0;
    // With processor times 5, 0, 9 and three wanted, the order is 2, 0, 1; the zero ends the loop,
    // two bands are chosen and bandOf becomes 1, -1, 0.
    while (chosen < count && cpu[order[chosen]] > 0) {
        top[chosen] = order[chosen];
        bandOf[order[chosen]] = chosen;
        ++chosen;
    }
    return chosen;
}

// Each step's busy of each band: the busy of its processes times the time
// they were measured over, divided by the step's time.
template <typename BandOf>
void fillValues(const BusyHistory &history, int32_t *values, int32_t bands, BandOf bandOf) {
    int64_t sums[MAX_BANDS + 1];
    for (int64_t s = history.firstStep(); s < history.endStep(); ++s) {
        const HistoryStep &step = history.step(s);
        std::fill(sums, sums + bands, 0);
        for (int64_t e = step.firstEntry; e < step.firstEntry + step.entryCount; ++e) {
            const HistoryEntry &entry = history.entry(e);
            const int32_t band = bandOf(entry.series);
            // A series without a band of its own has -1 and is added to the last band, the others.
            sums[band < 0 ? bands - 1 : band] += entry.busyTime;
        }
        sums[bands - 1] += step.unlistedBusyTime;
        // Rows count from the first step kept, not from step 0, and the chart indexes them the
        // same way.
        int32_t *row = values + (s - history.firstStep()) * bands;
        for (int32_t b = 0; b < bands; ++b)
            row[b] = step.measured > 0 ? static_cast<int32_t>(sums[b] / step.measured) : 0;
    }
}

// The describe functions get no history as an argument, so chooseBands leaves it here for them.
const BusyHistory *described = nullptr;

void describeProcess(HtmlWriter &html, int32_t band, bool full) {
    // The others' band has no entry in processTop, so it must be handled before the lookup.
    if (band == processTopCount) {
        html.raw(full ? "All other processes" : "others");
        return;
    }
    const HistorySeries &series = described->series(processTop[band]);
    html.text(textOf(series.name)).raw(" (").integer(series.pin).raw(")");
    if (!full) return;
    html.raw(" on processor ").integer(series.cpu);
    html.raw(", program ").text(textOf(series.program));
    html.raw(", user ").text(textOf(series.owner));
    const std::string_view cgroup = cgroupOf(series.cgroupNumber);
    if (!cgroup.empty()) html.raw(", control group ").text(cgroup);
}

void describeCgroup(HtmlWriter &html, int32_t band, bool full) {
    if (band == cgroupTopCount) {
        html.raw(full ? "All other control groups" : "others");
        return;
    }
    const std::string_view name = cgroupOf(groupNumber[cgroupTop[band]]);
    if (name.empty())
        html.raw("(no control group)");
    else
        html.text(name);
}

}  // namespace

bool makeBandTables(int32_t seriesCapacity) {
    // A power of two, so that the mask can wrap a probe: a capacity of 1000 gives 2048 slots and
    // the mask 2047.
    uint32_t slots = 1;
    while (slots < 2 * static_cast<uint32_t>(seriesCapacity)) slots *= 2;
    groupMask = slots - 1;
    const int64_t cells = int64_t{MAX_CHART_STEPS + 1} * (MAX_BANDS + 1);
    cpuOfSeries = table<int64_t>(seriesCapacity);
    order = table<int32_t>(seriesCapacity);
    bandOfSeries = table<int32_t>(seriesCapacity);
    groupOfSeries = table<int32_t>(seriesCapacity);
    // Sized by series, which is enough because each group has at least one series.
    groupNumber = table<int32_t>(seriesCapacity);
    groupCpu = table<int64_t>(seriesCapacity);
    bandOfGroup = table<int32_t>(seriesCapacity);
    groupSlots = table<int32_t>(slots);
    processValues = table<int32_t>(cells);
    cgroupValues = table<int32_t>(cells);
    return cpuOfSeries && order && bandOfSeries && groupOfSeries && groupNumber && groupCpu &&
           bandOfGroup && groupSlots && processValues && cgroupValues;
}

void chooseBands(const BusyHistory &history) {
    described = &history;
    history.cpuUsed(cpuOfSeries);
    const int32_t wanted = wantedBands();
    processTopCount =
        chooseTop(history.seriesCount(), cpuOfSeries, wanted, processTop, bandOfSeries);
    // Needs cpuOfSeries filled, and must come before the groups are ranked. The second chooseTop
    // overwrites order, but the process bands are already saved in processTop and bandOfSeries.
    groupSeries(history);
    cgroupTopCount = chooseTop(groupCount, groupCpu, wanted, cgroupTop, bandOfGroup);
    fillValues(history, processValues, processTopCount + 1,
               [](int32_t series) { return bandOfSeries[series]; });
    fillValues(history, cgroupValues, cgroupTopCount + 1,
               [](int32_t series) { return bandOfGroup[groupOfSeries[series]]; });
}

ChartBands processBands() {
    return {"by-process", processTopCount + 1, processValues, describeProcess};
}

ChartBands cgroupBands() {
    return {"by-cgroup", cgroupTopCount + 1, cgroupValues, describeCgroup};
}

int64_t seriesCpu(int32_t series) { return cpuOfSeries[series]; }

// Holds leftovers of the last ranking, so the caller must fill it before reading.
int32_t *seriesOrder() { return order; }
