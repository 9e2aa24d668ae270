// The sort keys of the report: the one place where they are told apart.
// The command's keyword after BY, the flag the main procedure sets, the
// comparison the sort applies and the key's name in reports all come from
// this table; the help lists each key (output/help.cpp checks it against
// the table when it compiles).
#pragma once

#include "platform/procedures.h"
#include "sampling/report_order.h"
#include "sampling/settings.h"
#include "sampling/comparisons.h"

#include <string_view>

struct SortKey {
    std::string_view keyword;     // after BY, in any case: "CPUBUSY"
    int16_t *flag;                // set (FLAG_SET) when the command chose the key
    SortCompare compare;          // the key's order, ties by cpu, then pin
    std::string_view reportName;  // the order in the JSON report: "cpubusy"
    bool cycles;                  // CYCLE <seconds> may follow
    bool measures;                // the key is busy: without CYCLE, one 5-second measurement
    OrderKeyOf orderKey;          // the same order as one number (null: a name)
};

// In the precedence of the sort, should more than one flag be set: the
// first key whose flag is set orders the list.
inline constexpr SortKey SORT_KEYS[] = {
    {"PROCNAME", &byProcName, compareAs<ProcessRecord, inReportOrder<ASC_PROCNAME>>, "procname",
     false, false, nullptr},
    {"CPUTIME", &byCpuTime, compareAs<ProcessRecord, inReportOrder<ASC_CPUTIME>>, "cputime", true,
     false, cpuTimeOrderKey},
    {"STARTTIME", &byStartTime, compareAs<ProcessRecord, inReportOrder<ASC_STARTTIME>>,
     "starttime", false, false, startTimeOrderKey},
    {"CPUBUSY", &byCpuBusy, compareAs<ProcessRecord, inReportOrder<ASC_CPUBUSY>>, "cpubusy", true,
     true, busyOrderKey},
};

// The order of a list that no key sorts: the merge's, by cpu, then pin.
inline constexpr std::string_view UNSORTED_REPORT_NAME = "cpu,pin";

// The key whose flag is set first in SORT_KEYS; null when none is.
inline const SortKey *chosenSortKey() {
    for (const SortKey &key : SORT_KEYS)
        if (*key.flag != FLAG_CLEAR) return &key;
    return nullptr;
}

// Clears every key's flag.
inline void clearSortKeys() {
    for (const SortKey &key : SORT_KEYS) *key.flag = FLAG_CLEAR;
}
