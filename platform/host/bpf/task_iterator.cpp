// The task iterator, loaded from the skeleton embedded in the binary.
#include "platform/host/task_iterator.h"

#include "task_snapshot.skel.h"

#include <bpf/bpf.h>
#include <bpf/libbpf.h>

#include <cerrno>
#include <cstddef>
#include <cstdarg>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::host {

namespace {

// Room for every process of the snapshot's table with a path of average
// length; pages are taken only as a pass fills them. Records beyond it are
// not read, and their processes are read through /proc.
constexpr size_t BUFFER_BYTES = size_t{16384} * 256;
// The inode numbers of the initial namespaces, the same on every kernel.
constexpr ino_t INITIAL_USER_NAMESPACE = 0xEFFFFFFD;
constexpr ino_t INITIAL_PID_NAMESPACE = 0xEFFFFFFC;

// libbpf's messages would reach standard error: a run that cannot load the
// program falls back to /proc, and says why only where asked to.
int quiet(enum libbpf_print_level, const char *, va_list) { return 0; }

bool initialNamespace(const char *path, ino_t initial) {
    struct stat namespaceFile {};
    return ::stat(path, &namespaceFile) == 0 && namespaceFile.st_ino == initial;
}

std::string refusal(int error) {
    if (::access("/sys/kernel/btf/vmlinux", R_OK) != 0)
        return "the kernel has no BTF (/sys/kernel/btf/vmlinux)";
    if (error == EPERM || error == EACCES)
        return "loading it needs root, or CAP_BPF with CAP_PERFMON";
    return std::string("the kernel refused the program: ") + std::strerror(error);
}

}  // namespace

struct TaskIterator::State {
    task_snapshot *skeleton = nullptr;
};

bool taskIteratorBuilt() { return true; }

TaskIterator::TaskIterator() = default;

TaskIterator::~TaskIterator() {
    if (state_ != nullptr) task_snapshot__destroy(state_->skeleton);
    delete state_;
    delete[] buffer_;
}

bool TaskIterator::load() {
    if (state_ != nullptr) return true;
    // The records hold PIDs and user ids as the initial namespaces number
    // them, /proc as this process's namespaces do.
    if (!initialNamespace("/proc/self/ns/pid", INITIAL_PID_NAMESPACE)) {
        why_ = "this process's PID namespace is not the initial one";
        return false;
    }
    if (!initialNamespace("/proc/self/ns/user", INITIAL_USER_NAMESPACE)) {
        why_ = "this process's user namespace is not the initial one";
        return false;
    }
    libbpf_set_print(quiet);
    task_snapshot *skeleton = task_snapshot__open_and_load();
    if (skeleton == nullptr) {
        why_ = refusal(errno);
        return false;
    }
    if (task_snapshot__attach(skeleton) != 0) {
        const int error = errno;
        task_snapshot__destroy(skeleton);
        why_ = std::string("the kernel has no task iterator: ") + std::strerror(error);
        return false;
    }
    buffer_ = new char[BUFFER_BYTES];
    state_ = new State{skeleton};
    return true;
}

bool TaskIterator::read() {
    filled_ = at_ = 0;
    cutOff_ = true;
    if (state_ == nullptr) return false;
    const int fd = ::bpf_iter_create(bpf_link__fd(state_->skeleton->links.snapshot));
    if (fd < 0) return false;
    bool whole = true;
    while (filled_ < BUFFER_BYTES) {
        const ssize_t got = ::read(fd, buffer_ + filled_, BUFFER_BYTES - filled_);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) whole = filled_ > 0;  // what was read is still good
        if (got == 0) cutOff_ = false;
        if (got <= 0) break;
        filled_ += static_cast<size_t>(got);
    }
    ::close(fd);
    // The records counted, each by its path's length alone (a program that
    // the kernel had to run again for a record that did not fit is seen
    // once here).
    records_ = 0;
    for (size_t at = 0; at + sizeof(task_record) <= filled_; ++records_) {
        __u16 pathLength = 0;
        std::memcpy(&pathLength, buffer_ + at + offsetof(task_record, pathLength), sizeof pathLength);
        at += sizeof(task_record) + pathLength;
        if (at > filled_) cutOff_ = true;
    }
    return whole;
}

int64_t TaskIterator::processesReturned() const { return cutOff_ ? -1 : records_; }

int32_t TaskIterator::firstPid() const {
    task_record head;
    if (sizeof head > filled_) return -1;
    std::memcpy(&head, buffer_, sizeof head);
    return head.tgid;
}

const task_record *TaskIterator::nextRecord(std::string_view &path) {
    if (at_ + sizeof(task_record) > filled_) return nullptr;
    const char *bytes = buffer_ + at_;
    std::memcpy(&current_, bytes, sizeof current_);
    const size_t size = sizeof current_ + current_.pathLength;
    if (at_ + size > filled_) return nullptr;
    at_ += size;
    path = std::string_view(bytes + sizeof current_, current_.pathLength);
    return &current_;
}

const task_record *TaskIterator::recordOf(int32_t pid, std::string_view &path) {
    // Records are packed, each followed by its path: one is copied out
    // where it may not be aligned.
    while (at_ + sizeof(task_record) <= filled_) {
        const char *bytes = buffer_ + at_;
        task_record head;
        std::memcpy(&head, bytes, sizeof head);
        const size_t size = sizeof head + head.pathLength;
        if (at_ + size > filled_) break;  // cut off by the end of the buffer
        if (head.tgid > pid) return nullptr;
        at_ += size;
        if (head.tgid < pid) continue;
        current_ = head;
        path = std::string_view(bytes + sizeof head, head.pathLength);
        return &current_;
    }
    return nullptr;
}

void TaskIterator::readGroups(bool read) {
    if (state_ != nullptr) state_->skeleton->bss->groupsWanted = read ? 1 : 0;
}

void TaskIterator::setKnown(int32_t pid, bool known) {
    if (state_ == nullptr || pid < 0 || pid >= TASK_KNOWN_PIDS) return;
    __u64 &word = state_->skeleton->bss->known[pid / 64];
    const __u64 bit = __u64{1} << (pid % 64);
    word = known ? word | bit : word & ~bit;
}

}  // namespace platform::host
