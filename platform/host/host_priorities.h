// Linux scheduling onto the priorities of the process attributes, where a
// higher number is a more urgent process (0..255; the program sets 199).
//
// Attribute 43, the priority a process was first seen with:
//   150 - 2 x nice            nice -20..19  ->  190..112 (nice 0 -> 150, nice 10 -> 130)
// Attribute 42, the current priority:
//   normal policies (SCHED_OTHER, SCHED_BATCH, SCHED_IDLE): 150 - 2 x nice
//   real-time policies (SCHED_FIFO, SCHED_RR): 200 + rt_priority / 2 (200..249),
//     above every normal process, as the kernel runs them
//   SCHED_DEADLINE: 250, above every real-time process
// The program's own priority (PROCESS_SETINFO_ of attribute 42) becomes its
// nice value: clamp(round((150 - priority) / 2), -20, 19), a half rounded
// away from nice 0 (199 -> -24.5 -> -25 -> -20; 151 -> -1), but only for a
// process that runs as it was given, at nice 0 under SCHED_OTHER: one started
// with a nice above 0 (nice -n 10, a unit's Nice=10) was asked to stay out of
// the way, and one started below 0 or under another policy was placed on
// purpose; each keeps what it was given.
#pragma once

#include <cstdint>

namespace platform::host {

inline constexpr uint32_t POLICY_OTHER = 0;
inline constexpr uint32_t POLICY_FIFO = 1;
inline constexpr uint32_t POLICY_ROUND_ROBIN = 2;
inline constexpr uint32_t POLICY_DEADLINE = 6;

constexpr int16_t priorityOfNice(int32_t nice) {
    nice = nice < -20 ? -20 : nice > 19 ? 19 : nice;
    return static_cast<int16_t>(150 - 2 * nice);
}

constexpr int16_t currentPriority(int32_t nice, uint32_t policy, uint32_t rtPriority) {
    if (policy == POLICY_DEADLINE) return 250;
    if (policy == POLICY_FIFO || policy == POLICY_ROUND_ROBIN)
        return static_cast<int16_t>(200 + (rtPriority > 99 ? 99 : rtPriority) / 2);
    return priorityOfNice(nice);
}

constexpr int32_t niceOfPriority(int16_t priority) {
    const int32_t twice = 150 - priority;
    const int32_t nice = twice >= 0 ? (twice + 1) / 2 : -((1 - twice) / 2);
    return nice < -20 ? -20 : nice > 19 ? 19 : nice;
}

// Whether a process at this nice and policy takes the priority it asks for.
constexpr bool takesOwnPriority(int32_t nice, uint32_t policy) {
    return nice == 0 && policy == POLICY_OTHER;
}

}  // namespace platform::host
