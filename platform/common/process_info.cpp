// Process information: the backend says what it knows of a process, and this
// file lays the requested attributes out in the caller's buffer, the same
// way for every backend.
#include "platform/system.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace platform {

namespace {

// A process may give itself any name. Only printable ASCII leaves the
// platform, so that no process can send control sequences to the user's
// terminal through a listing.
char printable(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    return code >= 0x20 && code < 0x7f ? byte : '?';
}

// Whether all eight bytes of word are printable: none has its high bit,
// none is 0x7f (adding one gives it the high bit, and carries nowhere when
// no byte is 0x80 or more), none is below a blank (subtracting a blank
// from each byte borrows the high bit into a byte that had none only then).
bool allPrintable(uint64_t word) {
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t HIGH_BITS = 0x8080808080808080ull;
    const uint64_t highOrDelete = word | (word + ONES);
    const uint64_t belowBlank = (word - 0x20 * ONES) & ~word;
    return ((highOrDelete | belowBlank) & HIGH_BITS) == 0;
}

// Copies length bytes as printable ones; a name is printable throughout,
// so it goes a word at a time, and a word that is not one byte at a time.
void copyPrintable(char *to, const char *from, size_t length) {
    size_t i = 0;
    for (uint64_t word; i + sizeof word <= length; i += sizeof word) {
        std::memcpy(&word, from + i, sizeof word);
        if (!allPrintable(word)) break;
        std::memcpy(to + i, &word, sizeof word);
    }
    for (; i < length; ++i) to[i] = printable(from[i]);
}

// Writes values into the caller's buffer and refuses any value that would
// not fit whole.
class ValueWriter {
public:
    ValueWriter(int16_t *words, int16_t maxWords)
        : bytes_(reinterpret_cast<char *>(words)),
          capacity_(maxWords > 0 ? static_cast<size_t>(maxWords) * 2 : 0) {}

    template <typename T>
    bool put(T value) {
        static_assert(sizeof(T) % 2 == 0, "values occupy whole words");
        if (used_ + sizeof(T) > capacity_) return false;
        std::memcpy(bytes_ + used_, &value, sizeof(T));
        used_ += sizeof(T);
        return true;
    }

    bool putString(const ShortText &text) {
        const size_t length = static_cast<size_t>(text.length);
        const size_t padded = length + (length & 1);
        if (used_ + 2 + padded > capacity_) return false;
        put<int16_t>(text.length);
        copyPrintable(bytes_ + used_, text.bytes, length);
        if (length & 1) bytes_[used_ + length] = ' ';
        used_ += padded;
        return true;
    }

    // The value of a fixed-size attribute, of the size the attribute table
    // gives it.
    template <ProcessAttribute attribute, typename T>
    bool putValue(T value) {
        static_assert(sizeof(T) == 2 * attributeWords(attribute), "the table's size");
        return put<T>(value);
    }

    int16_t wordsUsed() const { return static_cast<int16_t>(used_ / 2); }

private:
    char *bytes_;
    size_t capacity_;
    size_t used_ = 0;
};

const ShortText EMPTY_TEXT{};

// Appends one attribute. Returns false when it does not fit; *known is
// cleared for an attribute code this platform does not provide.
bool putAttribute(ValueWriter &out, int16_t attribute, const ProcessFacts &facts, bool *known) {
    switch (attribute) {
        case ATTR_PROCESS_TYPE: return out.putValue<ATTR_PROCESS_TYPE, int16_t>(0);
        case ATTR_PROCESS_STATE: return out.putValue<ATTR_PROCESS_STATE, int16_t>(0);
        case ATTR_SUBTYPE: return out.putValue<ATTR_SUBTYPE, int16_t>(0);
        case ATTR_CPU_TIME: return out.putValue<ATTR_CPU_TIME>(facts.cpuTime);
        case ATTR_CPU_TIME_READ: return out.putValue<ATTR_CPU_TIME_READ>(facts.cpuTimeReadAt);
        case ATTR_PIN: return out.putValue<ATTR_PIN>(facts.pin);
        case ATTR_PRIORITY: return out.putValue<ATTR_PRIORITY>(facts.priority);
        case ATTR_INITIAL_PRIORITY: return out.putValue<ATTR_INITIAL_PRIORITY>(facts.initialPriority);
        case ATTR_PROCESS_HANDLE: return out.putValue<ATTR_PROCESS_HANDLE>(facts.handle);
        case ATTR_CREATION_TIME: return out.putValue<ATTR_CREATION_TIME>(facts.creationTime);
        case ATTR_CGROUP_NUMBER: return out.putValue<ATTR_CGROUP_NUMBER>(facts.cgroupNumber);
        case ATTR_HOME_TERMINAL: return out.putString(EMPTY_TEXT);
        case ATTR_PROGRAM_FILE: return out.putString(facts.programFile);
        case ATTR_OWNER_NAME: return out.putString(facts.ownerName);
        case ATTR_PROCESS_NAME: return out.putString(facts.processName);
        default: *known = false; return false;
    }
}

constexpr int16_t GETINFO_BAD_PARAMETER = 2;
constexpr int16_t GETINFO_UNKNOWN_ATTRIBUTE = 2;

}  // namespace

}  // namespace platform

using namespace platform;

int16_t PROCESS_GETINFOLIST_(Optional<int16_t> cpu, int32_t *pin, const char *, int16_t,
                             const ProcessHandle *, const int16_t *returnAttributes,
                             int16_t returnAttributeCount, int16_t *returnValues,
                             int16_t returnValuesMaxLength, int16_t *returnValuesLength,
                             int16_t *errorDetail, Optional<int16_t>, const int16_t *, int16_t,
                             const int16_t *, int16_t, Optional<int32_t>) {
    int16_t detail = 0;
    if (returnValuesLength != nullptr) *returnValuesLength = 0;
    if (!cpu || pin == nullptr || returnAttributes == nullptr || returnValues == nullptr ||
        returnAttributeCount < 0) {
        if (errorDetail != nullptr) *errorDetail = 0;
        return GETINFO_BAD_PARAMETER;
    }

    // Every call of a backend fills the whole record; a default one is the
    // answer of a result that carries no process.
    // A scan of a processor begins at PIN 0: the backend learns there what
    // the calls of the scan ask for.
    if (*pin == 0) {
        FactsAsked asked;
        asked.cgroup = std::find(returnAttributes, returnAttributes + returnAttributeCount,
                                 int16_t{ATTR_CGROUP_NUMBER}) != returnAttributes + returnAttributeCount;
        activeSystem().askFor(asked);
    }
    ProcessFacts facts;
    int16_t result = activeSystem().nextProcess(*cpu, *pin, facts, detail);
    if (result == GETINFO_OK || result == GETINFO_TRUNCATED || result == GETINFO_PARTIAL) {
        ValueWriter out(returnValues, returnValuesMaxLength);
        for (int16_t i = 0; i < returnAttributeCount; ++i) {
            bool known = true;
            if (putAttribute(out, returnAttributes[i], facts, &known)) continue;
            // What does not fit is left out and said so; the values before
            // it are whole.
            result = known ? int16_t{GETINFO_TRUNCATED} : GETINFO_UNKNOWN_ATTRIBUTE;
            detail = returnAttributes[i];
            break;
        }
        if (returnValuesLength != nullptr) *returnValuesLength = out.wordsUsed();
    }
    if (errorDetail != nullptr) *errorDetail = detail;
    return result;
}

int16_t PROCESSOR_GETCOUNT_() {
    const int16_t count = activeSystem().processorCount();
    return count < 1 ? int16_t{1} : count > MAX_PROCESSORS ? MAX_PROCESSORS : count;
}

int16_t CGROUPNUMBER_TO_CGROUPNAME_(int32_t number, char *name, int16_t maxLength,
                                    int16_t &length) {
    length = 0;
    std::string_view text;
    if (number <= 0 || activeSystem().cgroupName(number, text) != FERR_OK) return FERR_NO_SUCH_FILE;
    if (text.size() > static_cast<size_t>(CGROUP_NAME_MAX)) text = text.substr(0, CGROUP_NAME_MAX);
    length = static_cast<int16_t>(text.size());
    const size_t room = name == nullptr || maxLength < 0 ? 0 : static_cast<size_t>(maxLength);
    const size_t placed = text.size() < room ? text.size() : room;
    if (placed > 0) std::memcpy(name, text.data(), placed);
    return placed < text.size() ? int16_t{FERR_BOUNDS} : int16_t{FERR_OK};
}

int16_t PROCESS_SETINFO_(const ProcessHandle *handle, Optional<int16_t>, int16_t attributeCode,
                         const int16_t *value, int16_t valueLength) {
    if (handle != nullptr || attributeCode != ATTR_PRIORITY || value == nullptr ||
        valueLength < 1)
        return GETINFO_BAD_PARAMETER;
    return activeSystem().setOwnPriority(*value);
}
