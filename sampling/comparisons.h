// The comparisons of the process list's orders, and their adapters for
// the sorts. Each comparison returns -1 when its first record goes before
// its second, 0 otherwise (equal records included), as the platform's heap
// sort expects. Below the sorts (sort_orders.h, report_order.h,
// cpu_pin_order.h), which all order by them.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>

// processName as blank-padded text, ascending: $AB before $ABC, an unnamed
// process before every name whose first character is above the blank.
int16_t ASC_PROCNAME(const ProcessRecord &first, const ProcessRecord &second);
// cpuTime, the largest first.
int16_t ASC_CPUTIME(const ProcessRecord &first, const ProcessRecord &second);
// busy, the largest first; among equal busy, the largest cpuTime first.
int16_t ASC_CPUBUSY(const ProcessRecord &first, const ProcessRecord &second);
// cpu, then pin, both ascending as unsigned numbers.
int16_t ASC_CPUPIN(const ProcessRecord &first, const ProcessRecord &second);
// startTime, the oldest process first.
int16_t ASC_STARTTIME(const ProcessRecord &first, const ProcessRecord &second);

// A key's order as the report shows it: where the key of two records is
// equal, they follow in cpu, then pin order, so that the same processes
// always give the same report and equal names stand together by PIN.
template <int16_t (*Key)(const ProcessRecord &, const ProcessRecord &)>
int16_t inReportOrder(const ProcessRecord &first, const ProcessRecord &second) {
    if (Key(first, second) != 0) return -1;
    if (Key(second, first) != 0) return 0;
    return ASC_CPUPIN(first, second);
}

// Adapts a comparison of two T, passed by reference, to the heap sort's
// SortCompare.
template <typename T, int16_t (*Compare)(const T &, const T &)>
int16_t compareAs(const void *first, const void *second) {
    return Compare(*static_cast<const T *>(first), *static_cast<const T *>(second));
}
