// A simulated system as its file describes it, ready to be run.
#pragma once

#include "platform/common/calendar.h"
#include "platform/procedures.h"
#include "platform/sim/system_format.h"
#include "platform/system.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::sim {

inline constexpr size_t MAX_NAME_BYTES = ATTRIBUTE_TEXT_BYTES;
inline constexpr size_t MAX_CGROUP_BYTES = CGROUP_NAME_MAX;
inline constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();
// The user of a process whose statement names none.
inline constexpr std::string_view DEFAULT_OWNER = "SIM.USER";

// The system's version as TOSVERSION gives it: the letter (A .. Z) plus 10
// in the high byte, the number in the low one.
inline uint16_t osVersionOf(char letter, int number) {
    return static_cast<uint16_t>(((letter + 10) << 8) | number);
}
inline char osLetterOf(uint16_t version) { return static_cast<char>((version >> 8) - 10); }
inline int osNumberOf(uint16_t version) { return version & 0xff; }

// The names shared by the processes of one statement. A `processes`
// statement numbers its names: prefix followed by each process's number.
struct ProcessNames {
    std::string name;  // empty: unnamed
    bool numbered = false;
    std::string program;
    std::string owner{DEFAULT_OWNER};  // the user it runs as (attribute 5)
    int32_t cgroup = 0;  // the control group's number (into SystemModel::cgroups, from 1); 0: none
};

// One process. Times are microseconds of virtual time after the start of
// the run.
struct Process {
    int64_t from = 0;
    int64_t until = NEVER;
    int64_t cpuTimeAtFrom = 0;  // microseconds
    int64_t creationTime = 0;   // Julian timestamp, GMT
    int32_t pin = 0;
    int32_t busy = 0;           // ten-thousandths of a percent of one processor
    uint32_t serial = 0;        // 1, 2, ... in the order of the file
    int32_t number = 0;         // running number of a numbered name
    int32_t namesIndex = 0;     // into SystemModel::names
    int32_t line = 0;           // where the file declares it
    // Local civil time minus GMT at its start, where the file gives the
    // start its own offset (a start before a change to summer time).
    int64_t startOffset = 0;
    bool ownOffset = false;
    int16_t cpu = 0;
    int16_t priority = 150;
    int16_t initialPriority = 150;

    bool livesAt(int64_t t) const { return from <= t && t < until; }
};

// A scripted answer of the process-information call.
struct ScriptedResult {
    int16_t cpu = 0;
    int16_t code = 0;
    int16_t detail = 0;
    int32_t call = 1;    // which call of each scan of the processor, from 1
    int32_t passes = 0;  // in the first this many passes; 0: in every pass
    int32_t line = 0;
};

struct ScheduledMessage {
    int64_t time = 0;
    int16_t code = 0;
    int32_t line = 0;
};

struct SystemModel {
    std::string nodeName = "\\SIM";
    char osLetter = 'L';
    int osNumber = 1;
    int64_t clockLocal = julianFromCivil(2001, 8, 14, 12, 0, 0);  // local civil time at t = 0
    int64_t clockOffset = 0;  // local civil time minus GMT, microseconds
    std::vector<std::string> terminals;
    int64_t breakTime = 60 * MICROS_PER_SECOND;
    std::vector<ScheduledMessage> messages;  // in the order of the file
    std::vector<ScriptedResult> results;     // in the order of the file
    std::vector<ProcessNames> names;
    std::vector<std::string> cgroups;  // control group number k is cgroups[k - 1]
    int processors = DEFAULT_PROCESSORS;
    int32_t capacity = DEFAULT_CAPACITY;  // processes the node can hold
    bool hostLayout = false;  // `layout host`: the report's columns are the host's
    // `names whole`: a name that begins with a backslash names no node (the
    // host's names, where a command may call itself "\foo").
    bool wholeNames = false;
    // Each processor's processes, ascending by PIN and, for one PIN, by
    // the time they come into being (one list a processor).
    std::vector<std::vector<Process>> processes;
    // The starts that carry their own offset: GMT instant and offset, by
    // instant, so that the local time of such a start is its own.
    std::vector<std::pair<int64_t, int64_t>> startOffsets;
};

}  // namespace platform::sim
