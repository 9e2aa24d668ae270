#include "sampling/handle_index.h"

#include <cstring>

uint32_t HandleIndex::slotOf(const ProcessHandle &handle) {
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
    return static_cast<uint32_t>(hash >> 32) & (SLOTS - 1);
}

void HandleIndex::rebuild(const ProcessRecord *table, int16_t count) {
    table_ = table;
    std::memset(slots_, 0xFF, sizeof slots_);  // every slot EMPTY
    for (int16_t position = 0; position < count; ++position) add(position);
}

void HandleIndex::add(int16_t position) {
    const ProcessHandle &handle = table_[position].handle;
    for (uint32_t slot = slotOf(handle);; slot = (slot + 1) & (SLOTS - 1)) {
        const int16_t held = slots_[slot];
        if (held == EMPTY) {
            slots_[slot] = position;
            return;
        }
        if (PROCESSHANDLE_COMPARE_(table_[held].handle, handle) == 2) return;
    }
}

int16_t HandleIndex::find(const ProcessHandle &handle) const {
    for (uint32_t slot = slotOf(handle);; slot = (slot + 1) & (SLOTS - 1)) {
        const int16_t held = slots_[slot];
        if (held == EMPTY) return -1;
        if (PROCESSHANDLE_COMPARE_(table_[held].handle, handle) == 2) return held;
    }
}

void HandleIndex::prefetch(const ProcessHandle &handle) const {
    const int16_t held = slots_[slotOf(handle)];
    if (held != EMPTY) __builtin_prefetch(&table_[held].handle);
}
