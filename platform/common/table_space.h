// The node's capacity as the program's tables can hold it, and the memory
// of tables made to that size.
#pragma once

#include <cstdint>

namespace platform {

// Of wanted processes at bytesPerProcess, as many as the address space can
// hold: wanted where it is not limited, else what fits in half of what the
// limit leaves (the other half stays for everything else); at least 1.
int32_t capacityThatFits(int32_t wanted, int64_t bytesPerProcess);

// Gives back what TABLESPACE_ALLOCATE_ gave (a backend's own tables, which
// end with it).
void releaseTableSpace(void *address, int64_t bytes);

// The capacity is worked out once for each installed backend.
void forgetCapacity();

}  // namespace platform
