// The lines a file gathers before it writes them, kept so that a stop by
// signal may write them out at any moment: [written, held) is what is still
// to go; held moves only after the bytes are in place, and written only
// after they went out.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>

namespace platform {

class SignalSafeBuffer {
public:
    static constexpr uint32_t CAPACITY = 16384;

    uint32_t held() const { return held_.load(std::memory_order_relaxed); }
    uint32_t written() const { return written_.load(std::memory_order_relaxed); }
    bool full() const { return held() == CAPACITY; }
    const char *bytes() const { return buffer_; }

    // Copies what fits of the count bytes at bytes and, when they were the
    // last of a line and there is room, its LF; moves bytes and count past
    // what it took. Returns whether the line's LF went in.
    bool take(const char *&bytes, uint32_t &count, bool lineEnd) {
        const uint32_t at = held();
        const uint32_t taken = count < CAPACITY - at ? count : CAPACITY - at;
        std::memcpy(buffer_ + at, bytes, taken);
        bytes += taken;
        count -= taken;
        uint32_t now = at + taken;
        const bool ended = count == 0 && lineEnd && now < CAPACITY;
        if (ended) buffer_[now++] = '\n';
        std::atomic_signal_fence(std::memory_order_release);
        held_.store(now, std::memory_order_relaxed);
        return ended;
    }

    void wroteTo(uint32_t at) { written_.store(at, std::memory_order_relaxed); }
    void wroteAll() { wroteTo(held()); }
    // Written or lost, the bytes leave the buffer.
    void empty() {
        written_.store(0, std::memory_order_relaxed);
        held_.store(0, std::memory_order_relaxed);
    }
    // What a stop by signal is to write: the bytes up to held are in place.
    uint32_t heldAtStop() const {
        const uint32_t at = held();
        std::atomic_signal_fence(std::memory_order_acquire);
        return at;
    }

private:
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "read by a signal handler");
    std::atomic<uint32_t> held_{0};
    std::atomic<uint32_t> written_{0};
    char buffer_[CAPACITY];
};

}  // namespace platform
