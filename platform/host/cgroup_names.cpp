/*
 * Finds a process's group path in its cgroup text and turns paths into small positive numbers,
 * with the tables and the name bytes in one anonymous mapping. A name is hashed to a slot, the
 * slot leads to an entry, and the entry's place and generation make the number. Kernel ids lead to
 * the same numbers through a second hash table. Names are not removed singly: a sweep clears the
 * marks, marks the numbers still wanted, then copies the marked names to the other half and
 * rebuilds the slots.
 */
#include "platform/host/cgroup_names.h"

#include "platform/procedures.h"

#include <cstring>
#include <sys/mman.h>

namespace platform::host {

namespace {

constexpr size_t ENTRIES_BYTES = (CgroupNames::MOST_NAMES + 1) * 16;
constexpr size_t SLOT_BYTES = 2 * (CgroupNames::MOST_NAMES + 1) * sizeof(uint32_t);
constexpr size_t ID_BYTES = 2 * (CgroupNames::MOST_NAMES + 1) * 16;
constexpr size_t MAPPED_BYTES =
    ENTRIES_BYTES + SLOT_BYTES + ID_BYTES + 2 * size_t{CgroupNames::NAME_BYTES};
// The low bits of a number, which hold place + 1: places stay below MOST_NAMES, so that is at most
// 65535 and fits.
constexpr uint32_t PLACE_BITS = 16;

uint32_t hashOf(std::string_view name) {
    uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    return hash;
}

// Whether the comma-separated list of controllers holds cpu.
bool namesCpu(std::string_view controllers) {
    while (!controllers.empty()) {
        const size_t comma = controllers.find(',');
        if (controllers.substr(0, comma) == "cpu") return true;
        if (comma == std::string_view::npos) break;
        controllers.remove_prefix(comma + 1);
    }
    return false;
}

}  // namespace

std::string_view cgroupPathIn(std::string_view text) {
    std::string_view cpuPath;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (id == "0" && controllers.empty()) return path;
        // The cpu path only waits here, since the unified line may still follow:
        // "4:cpu,cpuacct:/a" and then "0::/b" gives "/b".
        if (cpuPath.empty() && namesCpu(controllers)) cpuPath = path;
    }
    return cpuPath;
}

bool unifiedPathIn(std::string_view text) {
    // The newline ties the match to the start of a line: "10::/x" holds "0::" too but must not
    // count.
    return text.starts_with("0::") || text.find("\n0::") != std::string_view::npos;
}

CgroupNames::~CgroupNames() {
    if (memory_ != nullptr) ::munmap(memory_, MAPPED_BYTES);
}

bool CgroupNames::mapped() {
    if (memory_ != nullptr) return true;
    if (mapFailed_) return false;
    // Anonymous pages read as zero, which means free in the entries, the slots and the ids, so no
    // table needs filling first.
    void *memory = ::mmap(nullptr, MAPPED_BYTES, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) {
        mapFailed_ = true;
        return false;
    }
    static_assert(sizeof(Entry) <= 16);
    memory_ = static_cast<char *>(memory);
    entries_ = reinterpret_cast<Entry *>(memory_);
    slots_ = reinterpret_cast<uint32_t *>(memory_ + ENTRIES_BYTES);
    static_assert(sizeof(IdEntry) * ID_SLOTS <= ID_BYTES);
    ids_ = reinterpret_cast<IdEntry *>(memory_ + ENTRIES_BYTES + SLOT_BYTES);
    names_[0] = memory_ + ENTRIES_BYTES + SLOT_BYTES + ID_BYTES;
    names_[1] = names_[0] + NAME_BYTES;
    return true;
}

// Generation 2 at place 4 gives 2 * 65536 + 5 = 131077. The mask keeps the sign bit clear and the
// + 1 keeps the result from being 0, so each number is positive.
int32_t CgroupNames::numberAt(uint32_t place) const {
    return static_cast<int32_t>((uint32_t{entries_[place].generation} & 0x7FFF) << PLACE_BITS |
                                (place + 1));
}

// Linear probing: gives the slot that holds name, or the free one where it belongs. It ends
// because at most 65535 of the 131072 slots are taken.
uint32_t *CgroupNames::slotOf(std::string_view name) {
    for (uint32_t at = hashOf(name) & (SLOTS - 1);; at = (at + 1) & (SLOTS - 1)) {
        if (slots_[at] == 0) return &slots_[at];
        const Entry &entry = entries_[slots_[at] - 1];
        if (std::string_view(names_[half_] + entry.offset, entry.length) == name) return &slots_[at];
    }
}

int32_t CgroupNames::numberOf(std::string_view name) {
    if (name.empty() || !mapped()) return 0;
    // Longer names are cut before the lookup, so two that share their first CGROUP_NAME_MAX bytes
    // get one number.
    if (name.size() > static_cast<size_t>(CGROUP_NAME_MAX)) name = name.substr(0, CGROUP_NAME_MAX);
    uint32_t *slot = slotOf(name);
    if (*slot != 0) return numberAt(*slot - 1);
    if (live_ >= MOST_NAMES || namesUsed_ + name.size() > NAME_BYTES) return 0;
    uint32_t place = 0;
    if (firstFree_ != 0) {
        place = firstFree_ - 1;
        firstFree_ = entries_[place].nextFree;
    } else {
        place = places_++;
    }
    Entry &entry = entries_[place];
    entry.offset = namesUsed_;
    entry.length = static_cast<uint16_t>(name.size());
    std::memcpy(names_[half_] + namesUsed_, name.data(), name.size());
    namesUsed_ += static_cast<uint32_t>(name.size());
    *slot = place + 1;
    ++live_;
    return numberAt(place);
}

bool CgroupNames::nameOf(int32_t number, std::string_view &name) const {
    if (memory_ == nullptr || number <= 0) return false;
    // Low bits of 0 wrap to the largest uint32_t here, which the check against places_ refuses
    // before an entry is read.
    const uint32_t place = (static_cast<uint32_t>(number) & ((1u << PLACE_BITS) - 1)) - 1;
    if (place >= places_ || entries_[place].length == 0 || numberAt(place) != number) return false;
    // The view points into the current half: its bytes outlast the next endSweep but may be
    // overwritten by the one after.
    name = std::string_view(names_[half_] + entries_[place].offset, entries_[place].length);
    return true;
}

namespace {

uint32_t idSlot(uint64_t id) {
    return static_cast<uint32_t>((id * 0x9E3779B97F4A7C15ull) >> 40);
}

}  // namespace

int32_t CgroupNames::numberOfId(uint64_t id) const {
    if (memory_ == nullptr || id == 0) return 0;
    // A free place ends the search; noteId leaves at least half of them free, so one is always
    // met.
    for (uint32_t at = idSlot(id) & (ID_SLOTS - 1);; at = (at + 1) & (ID_SLOTS - 1)) {
        if (ids_[at].id == 0) return 0;
        if (ids_[at].id != id) continue;
        std::string_view name;
        return nameOf(ids_[at].number, name) ? ids_[at].number : 0;
    }
}

void CgroupNames::noteId(uint64_t id, int32_t number) {
    if (memory_ == nullptr || id == 0 || number == 0) return;
    // Groups come and go under new ids: a table half full is begun again.
    if (idsUsed_ >= ID_SLOTS / 2) forgetIds();
    uint32_t at = idSlot(id) & (ID_SLOTS - 1);
    while (ids_[at].id != 0 && ids_[at].id != id) at = (at + 1) & (ID_SLOTS - 1);
    if (ids_[at].id == 0) ++idsUsed_;
    ids_[at] = {id, number};
}

void CgroupNames::forgetIds() {
    if (idsUsed_ == 0) return;
    std::memset(static_cast<void *>(ids_), 0, ID_BYTES);
    idsUsed_ = 0;
}

bool CgroupNames::crowded() const {
    return memory_ != nullptr && (live_ > MOST_NAMES / 2 || namesUsed_ > NAME_BYTES / 2);
}

void CgroupNames::beginSweep() {
    // A name added after this starts unmarked as well, and is lost in endSweep unless keep is
    // called for it.
    for (uint32_t place = 0; place < places_; ++place) entries_[place].kept = false;
}

void CgroupNames::keep(int32_t number) {
    std::string_view name;
    if (nameOf(number, name))
        entries_[(static_cast<uint32_t>(number) & ((1u << PLACE_BITS) - 1)) - 1].kept = true;
}

// The kept names move to the other half, in one run; the slots are made anew.
void CgroupNames::endSweep() {
    if (memory_ == nullptr) return;
    const int from = half_;
    // The switch comes before the copying, because slotOf compares names in the half that half_
    // selects.
    half_ = 1 - half_;
    namesUsed_ = 0;
    live_ = 0;
    firstFree_ = 0;
    std::memset(slots_, 0, SLOT_BYTES);
    forgetIds();  // their numbers may name nothing now
    // Going down puts the lowest free place at the head of the list: with places 0 to 2 and only 1
    // kept, the next new names take 0, then 2.
    for (uint32_t place = places_; place-- > 0;) {
        Entry &entry = entries_[place];
        if (entry.length == 0 || !entry.kept) {
            if (entry.length != 0) ++entry.generation;  // its number names nothing now
            entry.length = 0;
            entry.nextFree = firstFree_;
            firstFree_ = place + 1;
            continue;
        }
        const std::string_view name(names_[from] + entry.offset, entry.length);
        std::memcpy(names_[half_] + namesUsed_, name.data(), name.size());
        entry.offset = namesUsed_;
        namesUsed_ += entry.length;
        *slotOf(std::string_view(names_[half_] + entry.offset, entry.length)) = place + 1;
        ++live_;
    }
}

}  // namespace platform::host
