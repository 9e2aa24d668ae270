// Tables made to the node's capacity: anonymous mappings, whose pages the
// kernel gives as they are first touched, so that a table for millions of
// processes costs memory only for the processes that are there. The
// mappings reserve no swap: what is never touched is never charged.
#include "platform/common/table_space.h"

#include "platform/procedures.h"
#include "platform/system.h"

#include <algorithm>
#include <cstdio>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {

namespace {

int32_t knownCapacity = 0;  // 0: not worked out for the installed backend

void *mapZeroed(int64_t bytes) {
    void *address = ::mmap(nullptr, static_cast<size_t>(bytes), PROT_READ | PROT_WRITE,
                           MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return address == MAP_FAILED ? nullptr : address;
}

// The address space this process uses now, in bytes; 0 when unknown.
int64_t addressSpaceInUse() {
    std::FILE *statm = std::fopen("/proc/self/statm", "re");
    if (statm == nullptr) return 0;
    long long pages = 0;
    const bool read = std::fscanf(statm, "%lld", &pages) == 1;
    std::fclose(statm);
    return read ? pages * ::sysconf(_SC_PAGESIZE) : 0;
}

// The lower of the limits on the address space and on private memory;
// -1 when neither is set.
int64_t memoryLimit() {
    int64_t least = -1;
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) continue;
        const auto bytes = static_cast<int64_t>(std::min<rlim_t>(limit.rlim_cur, INT64_MAX));
        least = least < 0 ? bytes : std::min(least, bytes);
    }
    return least;
}

}  // namespace

int32_t capacityThatFits(int32_t wanted, int64_t bytesPerProcess) {
    int64_t capacity = std::clamp<int64_t>(wanted, 1, MAX_CAPACITY);
    bytesPerProcess = std::max<int64_t>(bytesPerProcess, 1);
    const int64_t limit = memoryLimit();
    if (limit >= 0) {
        const int64_t room = std::max<int64_t>(limit - addressSpaceInUse(), 0) / 2;
        capacity = std::min(capacity, room / bytesPerProcess);
    }
    // What the limits allow may still be refused (a kernel that does not
    // overcommit): the tables are tried in one piece, and made smaller
    // until they fit.
    for (; capacity > 1; capacity -= capacity / 4 + 1) {
        void *trial = mapZeroed(capacity * bytesPerProcess);
        if (trial == nullptr) continue;
        ::munmap(trial, static_cast<size_t>(capacity * bytesPerProcess));
        break;
    }
    return static_cast<int32_t>(std::max<int64_t>(capacity, 1));
}

void releaseTableSpace(void *address, int64_t bytes) {
    if (address != nullptr && bytes > 0) ::munmap(address, static_cast<size_t>(bytes));
}

void forgetCapacity() { knownCapacity = 0; }

}  // namespace platform

int32_t PROCESS_GETCAPACITY_() {
    using namespace platform;
    if (!systemInstalled()) return DEFAULT_CAPACITY;
    if (knownCapacity == 0) {
        System &system = activeSystem();
        knownCapacity = capacityThatFits(system.processCapacity(),
                                         TABLE_BYTES_PER_PROCESS + system.tableBytesPerProcess());
    }
    return knownCapacity;
}

void *TABLESPACE_ALLOCATE_(int64_t bytes) {
    if (bytes <= 0) return nullptr;
    return platform::mapZeroed(bytes);
}
