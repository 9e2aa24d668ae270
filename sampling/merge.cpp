// The merge marks every known process as not seen, finds each sampled one in
// the list (or appends it), sweeps out those still not seen and restores the
// cpu, pin order. The search goes through an index of the list's handles and
// the order is restored by a radix sort, so that a merge costs time linear
// in the number of processes.
#include "sampling/merge.h"

#include "sampling/busy.h"
#include "sampling/cpu_pin_order.h"
#include "sampling/handle_index.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_orders.h"

#include <algorithm>
#include <utility>

namespace {

HandleIndex listIndex;
// The list records that a merge updates lie anywhere in the list (it comes
// in report order); their loads are started this many sample records early.
constexpr int16_t PREFETCH_AHEAD = 8;

// The first merge of a run appends every sample, in order, up to the
// list's room. Where no two samples share a handle (always on a real
// machine; a later one would fold into the earlier) the sample table holds
// that list already: the two tables change roles instead of the records
// being copied, and a listing touches one table of records the fewer.
// False, the tables as they were, where two samples do share a handle.
bool takeFirstSampleWhole(int32_t listed) {
    const int32_t sampled = sampleCount;
    const int32_t taken = std::min(sampled, listed);
    listIndex.rebuild(sampleTable, 0, taken);
    for (int32_t i = 0; i < sampled; ++i) {
        if (i + PREFETCH_AHEAD < sampled)
            listIndex.prefetch(sampleTable[i + PREFETCH_AHEAD].handle);
        if (listIndex.find(sampleTable[i].handle) >= 0) return false;
        if (i < taken) listIndex.add(i);
    }
    std::swap(sampleTable, processList);
    listCount = taken;
    return true;
}

}  // namespace

bool makeMergeTables(int32_t capacity) {
    return listIndex.make(capacity) && makeCpuPinOrderTables(capacity);
}

void MERGEPROCS() {
    const int32_t listed = maxListed();
    // Places sample record sampleIndex: updates the list record of the same
    // process, or appends it while the list has room.
    auto PROCESSRECORDS = [&](int32_t sampleIndex, int32_t &count) {
        const ProcessRecord &sampled = sampleTable[sampleIndex];
        const int32_t found = listIndex.find(sampled.handle);
        if (found >= 0) {
            ProcessRecord &known = processList[found];
            known.cpuDelta = cpuTimeGrowth(known.cpuTime, sampled.cpuTime);
            known.busy = busyBetweenReadings(
                known.cpuDelta, known.cpuTimeReadAt, sampled.cpuTimeReadAt, cycleTime);
            known.cpuTime = sampled.cpuTime;
            known.cpuTimeReadAt = sampled.cpuTimeReadAt;
            // The processor it last ran on, and the name and program file
            // it has now (a process may run another program or rename
            // itself); the order by cpu, pin is restored below.
            known.cpu = sampled.cpu;
            known.programFile = sampled.programFile;
            known.processName = sampled.processName;
            return;
        }
        if (count < listed) {
            processList[count] = sampled;
            listIndex.add(count);
            ++count;
        }
    };

    // Mark.
    for (int32_t i = 0; i < listCount; ++i) processList[i].busy = NOT_SEEN;

    // Match.
    if (listCount != 0 || !takeFirstSampleWhole(listed)) {
        const int32_t sampled = sampleCount;
        listIndex.rebuild(processList, listCount, std::min(listCount + sampled, listed));
        for (int32_t i = 0; i < sampled; ++i) {
            if (i + PREFETCH_AHEAD < sampled)
                listIndex.prefetch(sampleTable[i + PREFETCH_AHEAD].handle);
            PROCESSRECORDS(i, listCount);
        }
    }

    // Sweep.
    int32_t live = listCount;
    for (int32_t i = 0; i < listCount; ++i) {
        if (processList[i].busy != NOT_SEEN) continue;
        processList[i].cpu = VANISHED_CPU;
        --live;
    }

    // Order, then cut the vanished records, which sort behind all others.
    // A list that is in order already (no report order was chosen and no
    // record vanished out of place) is left as it is.
    if (!inCpuPinOrder(processList, listCount)) restoreCpuPinOrder(processList, listCount);
    listCount = live;
}
