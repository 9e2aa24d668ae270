// An index from process handles to positions in a table of process records,
// so that the merge finds a sampled process in the list in constant time.
//
// It answers exactly what a scan from the first record would: the first
// position, in table order, whose handle is the same process. It is open
// addressing with linear probing, never more than a third full, so that a
// search tries one or two slots. Its slots are made once for the capacity;
// each rebuild uses (and clears) only as many as the records it will hold
// need, so that its cost and the memory it touches grow with the processes
// of the pass, not with the capacity.
#pragma once

#include "platform/procedures.h"
#include "sampling/process_record.h"

#include <cstdint>

class HandleIndex {
public:
    // The slots for a capacity: the power of two at or above three times
    // it, so at most six slots of four bytes a process.
    static constexpr int64_t BYTES_PER_PROCESS = 6 * sizeof(int32_t);

    // Makes the slots for up to capacity records. False when there is no
    // room.
    bool make(int32_t capacity);

    // Indexes records 0 .. count - 1 of table afresh, with room for up to
    // room records in all (those and the ones added later).
    void rebuild(const ProcessRecord *table, int32_t count, int32_t room);

    // Adds the record at position, which must lie behind every indexed one
    // (a record just appended to the table). A handle already indexed keeps
    // its earlier position.
    void add(int32_t position);

    // The first indexed position whose handle is the same process as
    // handle, or -1.
    int32_t find(const ProcessHandle &handle) const;

    // Starts loading what a find of handle will read, so that a search a
    // few records ahead overlaps with the work on the current one.
    void prefetch(const ProcessHandle &handle) const;

private:
    static constexpr int32_t EMPTY = -1;
    static constexpr uint32_t FEWEST_SLOTS = 1024;

    uint32_t slotOf(const ProcessHandle &handle) const;

    const ProcessRecord *table_ = nullptr;
    int32_t *slots_ = nullptr;
    uint32_t slotCount_ = 0;  // made; a power of two
    uint32_t mask_ = 0;       // of the slots in use: their count less one
};
