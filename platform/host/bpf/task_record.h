// One record of the task iterator: what a pass needs of one process, read
// at its thread-group leader. The BPF program writes it and the host
// backend reads it, so both compile this one layout. A record is followed
// by pathLength bytes of the program file's path (no NUL) when the path was
// asked for and found.
#pragma once

#ifndef __bpf__
#include <linux/types.h>
#endif

// Processes whose bit is set in the known map were in the host's last
// pass: their program file is kept from then and not looked up again.
#define TASK_KNOWN_PIDS 4194304  // the kernel's highest possible pid_max
#define TASK_KNOWN_WORDS (TASK_KNOWN_PIDS / 64)
#define TASK_PATH_BYTES 4096
#define TASK_NAME_BYTES 64  // /proc's longest name, and its NUL

// pathStatus
#define TASK_PATH_NOT_ASKED 0  // known process, or one without memory (kernel thread, zombie)
#define TASK_PATH_FOUND 1
#define TASK_PATH_MISSED 2     // the walk failed: the /proc link tells

// nameStatus
#define TASK_NAME_EXACT 0
#define TASK_NAME_FROM_PROC 1  // this kernel keeps a kernel thread's name where it is not read

struct task_record {
    __u64 runtimeNs;     // scheduler's runtime of all threads, live and exited
    __u64 readAtNs;      // bpf_ktime_get_ns when it was read: CLOCK_MONOTONIC
    __u64 startBootNs;   // start time, nanoseconds after boot (suspend included)
    // The ids of the process's control groups (the kernfs ids that name a
    // group for as long as it exists; 0 where none could be read): in the
    // unified hierarchy, and in the hierarchy of the cpu controller.
    __u64 unifiedGroupId;
    __u64 cpuGroupId;
    __s32 tgid;
    __u32 euid;
    __u32 flags;         // the leader's PF_ flags
    __u32 policy;
    __u32 rtPriority;
    __s32 nice;
    __u32 cpu;           // the processor the leader last ran on
    __u16 pathLength;
    __u8 state;          // 'Z' or 'X' for an exited leader, else 0
    __u8 pathStatus;
    __u8 nameStatus;
    __u8 reserved[3];
    char name[TASK_NAME_BYTES];  // NUL-terminated
};
