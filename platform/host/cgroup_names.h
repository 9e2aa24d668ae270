// The control groups of the host's processes: each name that
// /proc/PID/cgroup gives kept once (and the kernel's id of the group, where
// it is read, beside its number), under a number that stays the same for
// as long as a process of the group is known. The numbers are attribute
// 231; CGROUPNUMBER_TO_CGROUPNAME_ gives the names back.
//
// Names that no process still has are forgotten when the table is half
// full: the snapshot keeps those of the previous pass (whose processes the
// program may still hold), and a number of a forgotten name names nothing
// from then on, also once its place holds another name. The memory is
// mapped once and given as it is first used; nothing is allocated later.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::host {

// The path of the process's group in the text of its /proc/PID/cgroup: that
// of the unified hierarchy ("0::PATH"), or on a host that has only the old
// hierarchies, that of the one whose controllers include cpu. Empty when
// the text names neither.
std::string_view cgroupPathIn(std::string_view text);
// Whether that path is the unified hierarchy's: the text has its line.
bool unifiedPathIn(std::string_view text);

class CgroupNames {
public:
    static constexpr uint32_t MOST_NAMES = 65535;
    static constexpr uint32_t NAME_BYTES = 16 * 1024 * 1024;  // all names together

    CgroupNames() = default;
    ~CgroupNames();
    CgroupNames(const CgroupNames &) = delete;
    CgroupNames &operator=(const CgroupNames &) = delete;

    // The number of name, which is kept from now on; 0 for an empty name, or
    // when the table has no room (the process then has no known group).
    int32_t numberOf(std::string_view name);
    // The name of number; false when it names none.
    bool nameOf(int32_t number, std::string_view &name) const;

    // The kernel's id of a group (the iterator reads it for each process)
    // kept beside the number of its name, so that a group's name is read
    // from /proc once, not once a process. numberOfId is 0 for an id not
    // kept, or whose name has been forgotten since.
    int32_t numberOfId(uint64_t id) const;
    void noteId(uint64_t id, int32_t number);

    // Whether the table should forget: more than half of it is used.
    bool crowded() const;
    // Forgets every name but those of the numbers given to keep() between
    // the two calls.
    void beginSweep();
    void keep(int32_t number);
    void endSweep();

private:
    struct Entry {
        uint32_t offset;      // of the name in the current half of the names' room
        uint16_t length;      // 0: the place is free
        uint16_t generation;  // counts the names the place has held
        uint32_t nextFree;    // the next free place + 1, for a free one
        bool kept;
    };
    static constexpr uint32_t SLOTS = 2 * (MOST_NAMES + 1);  // a power of two

    struct IdEntry {
        uint64_t id;  // 0: the place is free
        int32_t number;
    };
    static constexpr uint32_t ID_SLOTS = SLOTS;

    bool mapped();
    void forgetIds();
    uint32_t *slotOf(std::string_view name);
    int32_t numberAt(uint32_t place) const;

    char *memory_ = nullptr;  // one mapping: the entries, the slots, the names' two halves
    bool mapFailed_ = false;
    Entry *entries_ = nullptr;
    uint32_t *slots_ = nullptr;  // an entry's place + 1; 0: free
    IdEntry *ids_ = nullptr;     // open addressing by id
    uint32_t idsUsed_ = 0;
    char *names_[2] = {};
    int half_ = 0;               // the half that holds the names now
    uint32_t namesUsed_ = 0;     // bytes of the current half
    uint32_t places_ = 0;        // entries ever used (the free ones among them listed)
    uint32_t live_ = 0;
    uint32_t firstFree_ = 0;     // a free place + 1; 0: none
};

}  // namespace platform::host
