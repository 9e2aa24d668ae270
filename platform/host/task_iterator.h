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
};

}  // namespace platform::host
