// The run's tables and settings: global, made once to the node's capacity.
#include "sampling/cpu_pin_order.h"
#include "sampling/handle_index.h"
#include "sampling/merge.h"
#include "sampling/process_record.h"
#include "sampling/report_order.h"
#include "sampling/settings.h"

// Holds the tables and settings that the sampling code shares as plain globals, and makes the
// tables. makeProcessTables asks the platform for the capacity and allocates through tableOf when
// the tables at hand are too small. It sets the shared pointers after the last allocation has
// succeeded, so a failed call leaves them and maxProcesses as they were.
ProcessRecord *sampleTable = nullptr;
ProcessRecord *processList = nullptr;
int32_t sampleCount = 0;
int32_t listCount = 0;
void **sortPointers = nullptr;
int32_t maxProcesses = 0;

int32_t cycleTime = 0;
MeasuredSpan measuredSpan{};
int16_t byCpuTime = FLAG_CLEAR;
int16_t byCpuBusy = FLAG_CLEAR;
int16_t byStartTime = FLAG_CLEAR;
int16_t byProcName = FLAG_CLEAR;

namespace {

// Every table of the program that is made to the capacity, for one process.
constexpr int64_t BYTES_PER_PROCESS = 2 * sizeof(ProcessRecord) + sizeof(void *) +
                                      HandleIndex::BYTES_PER_PROCESS +
                                      CPU_PIN_ORDER_BYTES_PER_PROCESS +
                                      REPORT_ORDER_BYTES_PER_PROCESS;
static_assert(BYTES_PER_PROCESS <= TABLE_BYTES_PER_PROCESS,
              "the platform holds the capacity to what fits at this much a process");

// Zero until the first success, so a first call with a positive capacity allocates.
int32_t madeFor = 0;  // the capacity the tables were made for

template <typename T>
T *tableOf(int32_t count) {
    // Both factors are widened first, so the product is formed in 64 bits and not in int32_t.
    return static_cast<T *>(TABLESPACE_ALLOCATE_(int64_t{count} * int64_t{sizeof(T)}));
}

}  // namespace

bool makeProcessTables() {
    const int32_t capacity = PROCESS_GETCAPACITY_();
    if (capacity > madeFor) {
        ProcessRecord *const samples = tableOf<ProcessRecord>(capacity);
        ProcessRecord *const list = tableOf<ProcessRecord>(capacity);
        void **const pointers = tableOf<void *>(capacity);
        if (samples == nullptr || list == nullptr || pointers == nullptr ||
            !makeMergeTables(capacity) || !makeReportOrderTables(capacity))
            return false;
        sampleTable = samples;
        processList = list;
        sortPointers = pointers;
        madeFor = capacity;
    }
    // Follows the capacity downwards too: tables made for 9000 stay when it falls to 8000, and
    // maxProcesses becomes 8000.
    maxProcesses = capacity;
    return true;
}
