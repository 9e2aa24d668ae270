// An index from process handles to positions in a table of process records,
// so that the merge finds a sampled process in the list in constant time.
//
// It answers exactly what a scan from the first record would: the first
// position, in table order, whose handle is the same process. It is of fixed
// size (open addressing with linear probing over 32768 slots, never more than
// 28 % full, so that a search tries one or two slots) and allocates nothing.
#pragma once

#include "platform/procedures.h"
#include "sampling/process_record.h"

#include <cstdint>

class HandleIndex {
public:
    static constexpr int32_t SLOTS = 32768;  // a power of two
    static_assert(SLOTS >= 3 * MAX_PROCESSES && (SLOTS & (SLOTS - 1)) == 0);

    HandleIndex() { rebuild(nullptr, 0); }

    // Indexes records 0 .. count - 1 of table afresh.
    void rebuild(const ProcessRecord *table, int16_t count);

    // Adds the record at position, which must lie behind every indexed one
    // (a record just appended to the table). A handle already indexed keeps
    // its earlier position.
    void add(int16_t position);

    // The first indexed position whose handle is the same process as
    // handle, or -1.
    int16_t find(const ProcessHandle &handle) const;

    // Starts loading what a find of handle will read, so that a search a
    // few records ahead overlaps with the work on the current one.
    void prefetch(const ProcessHandle &handle) const;

private:
    static constexpr int16_t EMPTY = -1;

    static uint32_t slotOf(const ProcessHandle &handle);

    const ProcessRecord *table_ = nullptr;
    int16_t slots_[SLOTS];
};
