// When each PIN of each processor is in use, as the statements of a system
// file are read, so that two processes holding one PIN at the same time are
// found at the statement that makes the second one, in time that grows with
// the number of processes and not with its square.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace platform::sim {

class PinClaims {
public:
    // Claims PIN pin of processor cpu for the times [from, until). Returns
    // false, claiming nothing, when an earlier claim holds that PIN at some
    // of those times.
    bool claim(int cpu, int32_t pin, int64_t from, int64_t until);

private:
    // Most PINs serve one process: its times stand in the slot. A PIN that
    // serves several keeps them, ordered and apart, in a map of its own.
    struct Slot {
        uint64_t key;
        int64_t from;   // the one claim, or the index of the map in shared_
        int64_t until;  // SHARED: the PIN's claims are in shared_
    };
    static constexpr uint64_t EMPTY = ~uint64_t{0};
    static constexpr int64_t SHARED = INT64_MIN;

    Slot &slotOf(uint64_t key);
    void grow();

    std::vector<Slot> slots_;  // open addressing, a power of two long
    size_t used_ = 0;
    std::vector<std::map<int64_t, int64_t>> shared_;  // from -> until
};

}  // namespace platform::sim
