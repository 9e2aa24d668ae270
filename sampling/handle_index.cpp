/*
 * Hashes a process handle to a home slot and walks forward from there, wrapping at the end, until
 * it meets the same handle or an empty slot. Slots hold positions only, so each comparison reads
 * the record table given to the last rebuild, which must stay in place. A make that replaces the
 * slots drops that table, so a rebuild has to come before the next add, find or prefetch.
 */
#include "sampling/handle_index.h"

#include <cstring>

namespace {

uint32_t slotsFor(int64_t records) {
    // A power of two lets a mask wrap the probe: 1000 records need 3000 slots and get 4096.
    uint32_t slots = 1;
    while (slots < 3 * records) slots <<= 1;
    return slots;
}

}  // namespace

bool HandleIndex::make(int32_t capacity) {
    const uint32_t slots = slotsFor(capacity < 1 ? 1 : capacity);
    if (slots <= slotCount_) return true;
    auto *made = static_cast<int32_t *>(TABLESPACE_ALLOCATE_(int64_t{slots} * sizeof(int32_t)));
    if (made == nullptr) return false;
    slots_ = made;
    slotCount_ = slots;
    table_ = nullptr;
    mask_ = 0;
    return true;
}

uint32_t HandleIndex::slotOf(const ProcessHandle &handle) const {
    // Handles are equal exactly when their bytes are, so the bytes are what
    // is hashed: three words of the 20 bytes, mixed so that handles that
    // differ in any bit land far apart.
    uint64_t low, middle;
    uint32_t high;
    std::memcpy(&low, handle.words, 8);
    std::memcpy(&middle, handle.words + 4, 8);
    std::memcpy(&high, handle.words + 8, 4);
    uint64_t hash = (low * 0x9E3779B97F4A7C15u) ^ (middle + 0xC2B2AE3D27D4EB4Fu);
    hash = (hash ^ (hash >> 29)) * 0xBF58476D1CE4E5B9u;
    hash ^= high;
    hash = (hash ^ (hash >> 32)) * 0x94D049BB133111EBu;
    return static_cast<uint32_t>(hash >> 32) & mask_;
}

void HandleIndex::rebuild(const ProcessRecord *table, int32_t count, int32_t room) {
    table_ = table;
    uint32_t used = slotsFor(room < count ? count : room);
    if (used < FEWEST_SLOTS) used = FEWEST_SLOTS;
    // Slots made for 100 records number 512, so the minimum of 1024 is cut back to those that
    // exist.
    if (used > slotCount_) used = slotCount_;
    mask_ = used - 1;
    std::memset(slots_, 0xFF, sizeof(int32_t) * used);  // every slot EMPTY
    for (int32_t position = 0; position < count; ++position) add(position);
}

void HandleIndex::add(int32_t position) {
    const ProcessHandle &handle = table_[position].handle;
    for (uint32_t slot = slotOf(handle);; slot = (slot + 1) & mask_) {
        const int32_t held = slots_[slot];
        if (held == EMPTY) {
            slots_[slot] = position;
            return;
        }
        if (PROCESSHANDLE_COMPARE_(table_[held].handle, handle) == 2) return;
    }
}

int32_t HandleIndex::find(const ProcessHandle &handle) const {
    for (uint32_t slot = slotOf(handle);; slot = (slot + 1) & mask_) {
        const int32_t held = slots_[slot];
        // Entries are never removed singly, so an empty slot proves the handle absent.
        if (held == EMPTY) return -1;
        if (PROCESSHANDLE_COMPARE_(table_[held].handle, handle) == 2) return held;
    }
}

void HandleIndex::prefetch(const ProcessHandle &handle) const {
    // Looks at the home slot only; after a collision this may load another record, which costs
    // time but changes no result.
    const int32_t held = slots_[slotOf(handle)];
    if (held != EMPTY) __builtin_prefetch(&table_[held].handle);
}
