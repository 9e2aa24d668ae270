// The task iterator: a BPF program that reads every process's facts in the
// kernel, one binary record a process, at a fraction of the cost of
// producing and parsing /proc's text. It is loaded only where the kernel
// lets this process (root, or CAP_BPF with CAP_PERFMON; BTF and task
// iterators present) and where this build has it.
#pragma once

#include "platform/host/bpf/task_record.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

// Whether this build carries the program at all.
bool taskIteratorBuilt();

class TaskIterator {
public:
    TaskIterator();
    ~TaskIterator();
    TaskIterator(const TaskIterator &) = delete;
    TaskIterator &operator=(const TaskIterator &) = delete;

    // Loads and attaches the program. False where it cannot be, and why()
    // says why in a phrase ("loading it needs root, or ...").
    bool load();
    bool loaded() const { return state_ != nullptr; }
    const std::string &why() const { return why_; }

    // Runs the iterator once and keeps every record it returns. False when
    // it could not be read: the pass then reads /proc.
    bool read();
    // The record of process pid from the last read, null when the iterator
    // did not return it; path is its program file's path when the record
    // has one. The calls of a pass name the PIDs in ascending order.
    const task_record *recordOf(int32_t pid, std::string_view &path);

    // The records of the last read one after the other, in ascending PID
    // order; null after the last. path as for recordOf.
    const task_record *nextRecord(std::string_view &path);
    // The PID of the last read's first record, -1 when it returned none.
    int32_t firstPid() const;
    // The processes the last read returned, each once; -1 where the read
    // was cut off (its records did not all fit the buffer).
    int64_t processesReturned() const;

    // Whether the records carry the processes' control group ids (0 else).
    void readGroups(bool read);

    // The processes of the host's table: their program files are not
    // looked up again.
    void setKnown(int32_t pid, bool known);

private:
    struct State;
    State *state_ = nullptr;
    std::string why_;
    task_record current_{};  // the record recordOf returned last
    char *buffer_ = nullptr;
    size_t filled_ = 0;
    size_t at_ = 0;
    bool cutOff_ = false;
    int64_t records_ = 0;
};

}  // namespace platform::host
