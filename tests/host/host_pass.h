// Test helpers: one whole pass over the host's processes, the way the
// sampling pass asks for them, and children to find in it.
#pragma once

#include "platform/system.h"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

struct SeenProcess {
    int16_t cpu;
    platform::ProcessFacts facts;
    std::string cgroup;  // the name of facts.cgroupNumber, as the pass gave it
};

// Every processor of the system, each from PIN 0 until the PIN variable reads -1 or
// the call answers 5.
std::vector<SeenProcess> onePass(platform::System &system);

// The processes of a pass whose PIN is pid.
std::vector<SeenProcess> withPin(const std::vector<SeenProcess> &pass, pid_t pid);

std::string textOf(const platform::ShortText &text);

// A child that waits until it is ended. prepare runs in it first, and
// startChild returns once it has.
pid_t startChild(void (*prepare)() = nullptr);
void endChild(pid_t pid);

// A thread that burns 20 ms of its own CPU time and ends.
void *burnAndEnd(void *);

// A child with sleeping threads, and one more that burned 20 ms and ended:
// its time is the exited threads' part of the process's (a prepare of
// startChild).
inline constexpr int THREADS_A_CHILD = 100;
void threadedChild();
