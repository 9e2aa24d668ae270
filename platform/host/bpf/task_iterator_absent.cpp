// A build without clang, bpftool or libbpf: the host is read through /proc.
#include "platform/host/task_iterator.h"

namespace platform::host {

struct TaskIterator::State {};

bool taskIteratorBuilt() { return false; }

TaskIterator::TaskIterator() = default;
TaskIterator::~TaskIterator() = default;

// Fails on each call and creates no state; the reason is left in why_, where the built iterator
// also puts its own.
bool TaskIterator::load() {
    why_ = "this build has no task iterator (it was built without clang, bpftool or libbpf)";
    return false;
}

bool TaskIterator::read() { return false; }

const task_record *TaskIterator::recordOf(int32_t, std::string_view &) { return nullptr; }

const task_record *TaskIterator::nextRecord(std::string_view &) { return nullptr; }

// The same -1 that the built iterator gives for a pass it could not finish: the count is unknown,
// not zero.
int64_t TaskIterator::processesReturned() const { return -1; }

int32_t TaskIterator::firstPid() const { return -1; }

void TaskIterator::setKnown(int32_t, bool) {}

void TaskIterator::readGroups(bool) {}

}  // namespace platform::host
