// How the host backend reads its processes (--snapshot): through the BPF
// task iterator where it pays and the kernel allows it, always through it
// (or not at all), or through /proc only.
#pragma once

namespace platform {

enum class SnapshotSource { automatic, bpf, proc };

}  // namespace platform
