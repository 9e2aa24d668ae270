#include "platform/sim/sim_pin_claims.h"

#include <iterator>

namespace platform::sim {

namespace {

constexpr size_t FIRST_SLOTS = 64;

// The finish of splitmix64: every bit of the key moves every bit of the
// hash, so that neighbouring PINs and processors spread over the slots.
size_t hashOf(uint64_t key) {
    key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ull;
    key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
    return static_cast<size_t>(key ^ (key >> 31));
}

}  // namespace

PinClaims::Slot &PinClaims::slotOf(uint64_t key) {
    const size_t mask = slots_.size() - 1;
    for (size_t at = hashOf(key) & mask;; at = (at + 1) & mask)
        if (slots_[at].key == key || slots_[at].key == EMPTY) return slots_[at];
}

// Kept at most three quarters full, so that a search ends soon.
void PinClaims::grow() {
    std::vector<Slot> old(slots_.empty() ? FIRST_SLOTS : slots_.size() * 2, Slot{EMPTY, 0, 0});
    old.swap(slots_);
    for (const Slot &slot : old)
        if (slot.key != EMPTY) slotOf(slot.key) = slot;
}

bool PinClaims::claim(int cpu, int32_t pin, int64_t from, int64_t until) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(cpu)) << 32) |
                         static_cast<uint32_t>(pin);
    Slot &slot = slotOf(key);
    if (slot.key == EMPTY) {
        slot = {key, from, until};
        ++used_;
        return true;
    }
    if (slot.until != SHARED) {
        if (from < slot.until && slot.from < until) return false;
        shared_.push_back({{slot.from, slot.until}});
        slot.from = static_cast<int64_t>(shared_.size() - 1);
        slot.until = SHARED;
    }
    // The claims of one PIN do not overlap, so the one that begins last
    // before from is the only earlier one that can reach into [from, until).
    std::map<int64_t, int64_t> &claims = shared_[static_cast<size_t>(slot.from)];
    const auto after = claims.upper_bound(from);
    if (after != claims.end() && after->first < until) return false;
    if (after != claims.begin() && std::prev(after)->second > from) return false;
    claims.emplace_hint(after, from, until);
    return true;
}

}  // namespace platform::sim
