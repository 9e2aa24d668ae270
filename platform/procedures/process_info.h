// What the program learns of the node's processes: their attributes, one
// process after another, the names of their control groups; the node's
// processors, how many processes it can hold and the room for their tables.
#pragma once

#include "platform/procedures/processes.h"
#include "platform/procedures/optional.h"

#include <cstdint>

// Attribute codes understood by PROCESS_GETINFOLIST_.
enum ProcessAttribute : int16_t {
    ATTR_PROGRAM_FILE = 4,   // string: program file name
    ATTR_OWNER_NAME = 5,     // string: the owner's name
    ATTR_PROCESS_TYPE = 11,  // 1 word
    ATTR_CPU_TIME = 30,      // 4 words: processor time used, microseconds
    ATTR_PIN = 38,           // 2 words: PIN, 32 bits wide
    ATTR_PRIORITY = 42,      // 1 word: current priority
    ATTR_INITIAL_PRIORITY = 43,  // 1 word: the second priority
    ATTR_PROCESS_STATE = 47,     // 1 word
    ATTR_PROCESS_HANDLE = 48,    // 10 words
    ATTR_CREATION_TIME = 53,     // 4 words: Julian timestamp of creation
    ATTR_SUBTYPE = 62,           // 1 word
    ATTR_HOME_TERMINAL = 82,     // string
    ATTR_PROCESS_NAME = 39,      // string: the process name, empty if none
    // 4 words: when attribute 30 was read, in microseconds of a clock that
    // never goes back (its zero is the platform's own); the time between
    // two readings of a process is the time its CPU time had to grow.
    ATTR_CPU_TIME_READ = 230,
    // 2 words: the number of the control group the process is accounted to
    // (on Linux its cgroup), 0 when it has none or it is not known. The
    // number stays the same for the life of the process;
    // CGROUPNUMBER_TO_CGROUPNAME_ gives the group's name.
    ATTR_CGROUP_NUMBER = 231,
};

// The processors of the local node are numbered 0 .. PROCESSOR_GETCOUNT_() - 1.
// No node has more than MAX_PROCESSORS of them, so a number from
// MAX_PROCESSORS on never names a processor.
inline constexpr int16_t MAX_PROCESSORS = 16384;

// How many processors the local node has: 1 .. MAX_PROCESSORS. The count
// stays the same for the life of the process.
int16_t PROCESSOR_GETCOUNT_();

// The most processes a node can hold: as many as a Linux kernel may number.
inline constexpr int32_t MAX_CAPACITY = 4'194'304;

// How many processes the local node can hold at once, 1 .. MAX_CAPACITY:
// the size of a table that holds every process of the node. It stays the
// same for the life of the process. Where the address space cannot hold
// tables of the node's own size at TABLE_BYTES_PER_PROCESS (a limit on
// the address space), it is as many as it can.
int32_t PROCESS_GETCAPACITY_();

// The room the program's tables may take, all together, for each process
// of the capacity.
inline constexpr int32_t TABLE_BYTES_PER_PROCESS = 1024;

// Room for a table of bytes bytes, zero, for the life of the process. The
// platform gives its pages as they are first touched, so that a table made
// for the whole capacity costs memory only for the part that is used. Null
// when the address space has no room for it.
void *TABLESPACE_ALLOCATE_(int64_t bytes);

// The most bytes the value of a string attribute holds.
inline constexpr int16_t ATTRIBUTE_TEXT_BYTES = 36;

// Words the value of an attribute takes in an answer; 0 for a string, whose
// length word and bytes vary.
constexpr int16_t attributeWords(ProcessAttribute attribute) {
    switch (attribute) {
        case ATTR_PROCESS_TYPE:
        case ATTR_PRIORITY:
        case ATTR_INITIAL_PRIORITY:
        case ATTR_PROCESS_STATE:
        case ATTR_SUBTYPE: return 1;
        case ATTR_PIN:
        case ATTR_CGROUP_NUMBER: return 2;
        case ATTR_CPU_TIME:
        case ATTR_CPU_TIME_READ:
        case ATTR_CREATION_TIME: return 4;
        case ATTR_PROCESS_HANDLE: return 10;
        case ATTR_PROGRAM_FILE:
        case ATTR_OWNER_NAME:
        case ATTR_HOME_TERMINAL:
        case ATTR_PROCESS_NAME: return 0;
    }
    return 0;
}

// Results of PROCESS_GETINFOLIST_.
enum : int16_t {
    GETINFO_OK = 0,
    GETINFO_TRUNCATED = 4,   // values returned, some of them cut
    GETINFO_NO_MORE = 5,     // no further process on this processor
    GETINFO_UNAVAILABLE = 6, // the processor cannot be asked
    GETINFO_PARTIAL = 7,     // detail 1: this process was returned, scan ends
};

// Returns the requested attributes of the next process of processor cpu at
// or after *pin, and moves *pin on to the process after it (-1 when it was
// the last one). The values follow the order of the attribute list: fixed
// values as the attribute table gives them, strings as an INT16 byte count,
// the bytes, and a pad byte after an odd count. Never writes more than
// returnValuesMaxLength words. Strings hold printable bytes only.
int16_t PROCESS_GETINFOLIST_(Optional<int16_t> cpu, int32_t *pin,
                             const char *nodeName, int16_t nodeNameLength,
                             const ProcessHandle *handle,
                             const int16_t *returnAttributes, int16_t returnAttributeCount,
                             int16_t *returnValues, int16_t returnValuesMaxLength,
                             int16_t *returnValuesLength, int16_t *errorDetail,
                             Optional<int16_t> searchOption,
                             const int16_t *searchAttributes, int16_t searchAttributeCount,
                             const int16_t *searchValues, int16_t searchValuesLength,
                             Optional<int32_t> maxWait);

// The longest name of a control group.
inline constexpr int16_t CGROUP_NAME_MAX = 1024;

// The name of control group number (attribute 231): on Linux the cgroup's
// path, "/system.slice/cron.service". The bytes are the system's own, not
// made printable: a caller that shows them chooses how. At most maxLength
// bytes are placed and length is the name's whole length. Returns 0,
// FERR_BOUNDS when the name was cut, or FERR_NO_SUCH_FILE for a number that
// names no group, also one whose group has been gone for a whole pass.
int16_t CGROUPNUMBER_TO_CGROUPNAME_(int32_t number, char *name, int16_t maxLength,
                                    int16_t &length);

// Sets attribute attributeCode (42: current priority) of the process handle
// names, the caller when handle is null.
int16_t PROCESS_SETINFO_(const ProcessHandle *handle, Optional<int16_t> specifier,
                         int16_t attributeCode, const int16_t *value, int16_t valueLength);
