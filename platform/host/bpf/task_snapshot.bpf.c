// The host's process snapshot read in the kernel: the task iterator visits
// every thread; at each thread-group leader this program writes one record
// of fixed size (task_record.h) with the facts that /proc's stat line, the
// owner of /proc/PID and the process's CPU clock would give, and, for a
// process the host has not seen before, the path of its program file.
#include "vmlinux.h"
#include "task_record.h"

#include <bpf/bpf_core_read.h>
#include <bpf/bpf_helpers.h>

char LICENSE[] SEC("license") = "GPL";

#define PF_KTHREAD_FLAG 0x00200000
#define PF_WQ_WORKER_FLAG 0x00000020
#define EXIT_ZOMBIE_STATE 0x20
#define EXIT_DEAD_STATE 0x10
#define NICE_OFFSET 120     // static_prio of nice 0
#define VMA_WALK_LIMIT 32   // the executable's mappings come first

// Written by the host between passes (mmapped globals).
__u64 known[TASK_KNOWN_WORDS];
__u32 groupsWanted;  // whether the records carry the group ids

// A record with room for its path: too big for the stack, one a processor
// (the iterator runs with migration disabled).
struct scratch {
    struct task_record record;
    char path[TASK_PATH_BYTES];
};

struct {
    __uint(type, BPF_MAP_TYPE_PERCPU_ARRAY);
    __uint(max_entries, 1);
    __type(key, __u32);
    __type(value, struct scratch);
} scratches SEC(".maps");

extern int bpf_iter_task_new(struct bpf_iter_task *it, struct task_struct *task,
                             unsigned int flags) __weak __ksym;
extern struct task_struct *bpf_iter_task_next(struct bpf_iter_task *it) __weak __ksym;
extern void bpf_iter_task_destroy(struct bpf_iter_task *it) __weak __ksym;
extern int bpf_iter_task_vma_new(struct bpf_iter_task_vma *it, struct task_struct *task,
                                 __u64 addr) __weak __ksym;
extern struct vm_area_struct *bpf_iter_task_vma_next(struct bpf_iter_task_vma *it) __weak __ksym;
extern void bpf_iter_task_vma_destroy(struct bpf_iter_task_vma *it) __weak __ksym;

static bool isKnown(__s32 tgid) {
    const __u32 word = (__u32)tgid / 64;
    if (word >= TASK_KNOWN_WORDS) return false;
    return (known[word] >> ((__u32)tgid % 64)) & 1;
}

// The runtime of every thread of the process: what exited threads left in
// the signal struct, and what each live one has run.
static __u64 processRuntime(struct task_struct *leader) {
    struct signal_struct *signal = leader->signal;
    __u64 total = signal->sum_sched_runtime;
    // Most processes have one thread, the leader: no walk for them.
    if (signal->nr_threads == 1 && leader->exit_state == 0)
        return total + leader->se.sum_exec_runtime;
    struct bpf_iter_task threads;
    struct task_struct *thread;
    bpf_iter_task_new(&threads, leader, BPF_TASK_ITER_PROC_THREADS);
    while ((thread = bpf_iter_task_next(&threads)) != NULL) total += thread->se.sum_exec_runtime;
    bpf_iter_task_destroy(&threads);
    return total;
}

// The path of the mapping of the executable file: /proc/PID/exe's text.
// The mapping's file may be given to bpf_d_path, which mm->exe_file may
// not. The walk takes the memory map's lock only if it is free.
static int programPath(struct task_struct *task, char *path) {
    struct mm_struct *mm = task->mm;
    if (mm == NULL) return -1;
    // Only the mapping's file may be given to bpf_d_path: the executable's
    // is compared as a number, so that the compiler cannot pass that one
    // instead where the two are equal.
    __u64 exe = 0;
    bpf_probe_read_kernel(&exe, sizeof exe, &mm->exe_file);
    if (exe == 0) return -1;
    int length = -1;
    struct bpf_iter_task_vma maps;
    struct vm_area_struct *map;
    int walked = 0;
    bpf_iter_task_vma_new(&maps, task, 0);
    while ((map = bpf_iter_task_vma_next(&maps)) != NULL && walked++ < VMA_WALK_LIMIT) {
        struct file *file = map->vm_file;
        if (file == NULL || (__u64)file != exe) continue;
        length = bpf_d_path((struct path *)&file->f_path, path, TASK_PATH_BYTES);
        break;
    }
    bpf_iter_task_vma_destroy(&maps);
    return length;
}

// The name as /proc's stat line gives it: comm for a process; for a kernel
// thread its whole name, of which comm may hold only the beginning; for a
// workqueue worker then its latest work, "+work" while it runs it, "-work"
// after. Where this kernel keeps them elsewhere, /proc is asked.
static void readName(struct task_struct *task, struct task_record *record) {
    long copied = bpf_probe_read_kernel_str(record->name, TASK_NAME_BYTES, task->comm);
    record->nameStatus = TASK_NAME_EXACT;
    if (!(record->flags & PF_KTHREAD_FLAG)) return;
    if (!bpf_core_field_exists(task->worker_private) ||
        !bpf_core_field_exists(((struct kthread *)0)->full_name) ||
        !bpf_core_field_exists(((struct worker *)0)->desc)) {
        record->nameStatus = TASK_NAME_FROM_PROC;
        return;
    }
    struct kthread *thread = BPF_CORE_READ(task, worker_private);
    if (thread == NULL) return;
    const char *full = BPF_CORE_READ(thread, full_name);
    if (full != NULL) copied = bpf_probe_read_kernel_str(record->name, TASK_NAME_BYTES, full);
    if (!(record->flags & PF_WQ_WORKER_FLAG) || copied < 1) return;
    struct worker *worker = BPF_CORE_READ(thread, data);
    if (worker == NULL || BPF_CORE_READ(worker, pool) == NULL) return;
    char first = 0;
    bpf_probe_read_kernel(&first, 1, &worker->desc[0]);
    const __u32 end = (__u32)(copied - 1);
    if (first == 0 || end >= TASK_NAME_BYTES - 2) return;
    record->name[end] = BPF_CORE_READ(worker, current_work) != NULL ? '+' : '-';
    bpf_probe_read_kernel_str(record->name + end + 1, TASK_NAME_BYTES - 1 - end - 1 + 1, worker->desc);
}

// The ids of the leader's groups, read where the kernel keeps them: the
// default hierarchy's group and the cpu controller's (which is the same
// group where that controller is in the unified hierarchy). Read directly,
// as the task's other fields are: a faulting load reads 0.
static void readGroups(struct task_struct *task, struct task_record *record) {
    record->unifiedGroupId = 0;
    record->cpuGroupId = 0;
    if (!groupsWanted) return;
    struct css_set *set = task->cgroups;
    if (set == NULL) return;
    record->unifiedGroupId = set->dfl_cgrp->kn->id;
    if (bpf_core_enum_value_exists(enum cgroup_subsys_id, cpu_cgrp_id)) {
        const int cpu = bpf_core_enum_value(enum cgroup_subsys_id, cpu_cgrp_id);
        if (cpu >= 0 && cpu < CGROUP_SUBSYS_COUNT) {
            struct cgroup_subsys_state *state = set->subsys[cpu];
            if (state != NULL) record->cpuGroupId = state->cgroup->kn->id;
        }
    }
}

SEC("iter/task")
int snapshot(struct bpf_iter__task *ctx) {
    struct task_struct *task = ctx->task;
    if (task == NULL || task->pid != task->tgid) return 0;
    const __u32 zero = 0;
    struct scratch *out = bpf_map_lookup_elem(&scratches, &zero);
    if (out == NULL) return 0;
    struct task_record *record = &out->record;

    record->tgid = task->tgid;
    record->flags = task->flags;
    record->cpu = task->thread_info.cpu;
    record->nice = task->static_prio - NICE_OFFSET;
    record->policy = task->policy;
    record->rtPriority = task->rt_priority;
    record->startBootNs = task->start_boottime;
    record->euid = (record->flags & PF_KTHREAD_FLAG) ? 0 : task->cred->euid.val;
    const int exitState = task->exit_state;
    record->state = (exitState & EXIT_ZOMBIE_STATE) ? 'Z' : (exitState & EXIT_DEAD_STATE) ? 'X' : 0;
    readName(task, record);
    readGroups(task, record);

    record->pathLength = 0;
    record->pathStatus = TASK_PATH_NOT_ASKED;
    if (!(record->flags & PF_KTHREAD_FLAG) && task->mm != NULL && !isKnown(record->tgid)) {
        const int length = programPath(task, out->path);
        // bpf_d_path counts the NUL.
        if (length > 1 && length <= TASK_PATH_BYTES) {
            record->pathLength = (__u16)(length - 1);
            record->pathStatus = TASK_PATH_FOUND;
        } else {
            record->pathStatus = TASK_PATH_MISSED;
        }
    }
    record->runtimeNs = processRuntime(task);
    record->readAtNs = bpf_ktime_get_ns();

    __u32 size = sizeof(struct task_record) + record->pathLength;
    if (size > sizeof(struct scratch)) size = sizeof(struct scratch);
    bpf_seq_write(ctx->meta->seq, out, size);
    return 0;
}
