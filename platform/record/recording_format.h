// The recording of a cycle run: a system file that grows by one block an
// interval. docs/recording.md describes the statements; this header holds
// what both its writer and its reader must agree on.
//
//   recording 1                       the format's version, the first line
//   node ... os ... clock ...         the node, as any system file gives it
//   interval SECONDS                  the cycle time of the recorded run
//   snapshot K TIME OFFSET base=B [gap]
//   p ID FIELDS                       every living process
//   end K BYTES CHECKSUM
//   pass K TIME OFFSET base=B snap=BYTE
//   p ID FIELDS                       a process that came, or whose fields changed
//   r ID CPUTIME READ [PREVIOUS]      a process whose CPU time grew
//   g ID                              a process that went
//   end K BYTES CHECKSUM
#pragma once

#include "platform/sim/system_format.h"
#include "platform/sim/system_statements.h"
#include "platform/system.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::record {

inline constexpr int RECORDING_VERSION = 2;
// The first version with the short line of a process that moved to another
// processor or took another name (c): a run that goes on in a file of an
// earlier version writes such a process whole, as that version does.
inline constexpr int CHANGE_LINE_VERSION = 2;
inline constexpr std::string_view VERSION_KEYWORD = sim::keywordOf(sim::Statement::recording);
// A block may hold what a system file may, or, on a node that holds more
// processes, what a snapshot of all of them takes: the bound follows the
// node's capacity, so that any pass the node can make is one block that
// reads back, and a file still cannot ask for more than its node could.
inline constexpr size_t MAX_BLOCK_BYTES = sim::MAX_SYSTEM_FILE_BYTES;
// The most bytes one process line takes: its three names, its group, and
// its numbers and keywords.
inline constexpr size_t MAX_PROCESS_LINE_BYTES = sim::MAX_PROCESS_STATEMENT_BYTES;
static_assert(MAX_PROCESS_LINE_BYTES >= 3 * ATTRIBUTE_TEXT_BYTES + CGROUP_NAME_MAX + 512);
inline constexpr size_t blockBytesMost(int64_t capacity) { return sim::systemFileBytesMost(capacity); }

// One process as a pass of the recorded run returned it. Every field a
// process line carries is here, written by appendProcessLine and read by
// the reader's process line through the format's table of fields
// (platform/sim/system_fields.h).
struct IntervalProcess {
    uint32_t id = 0;          // numbers the processes of a run, from 1
    int32_t cpu = 0;
    int32_t pin = 0;
    ShortText name;           // empty: unnamed
    ShortText program;
    ShortText owner;
    int16_t priority = 0;         // attribute 42
    int16_t initialPriority = 0;  // attribute 43
    int64_t creationTime = 0;     // Julian timestamp, GMT
    int64_t startOffset = 0;      // local civil time minus GMT at its start
    int64_t cpuTime = 0;          // microseconds
    int64_t readAt = 0;           // when cpuTime was read, microseconds of the backend's clock
    int32_t cgroup = 0;           // the control group's number where it is known (its name
                                  // is the system's, or the reader's), 0: none
};

// The same values, compared: whether a process line must be written again.
bool sameFields(const IntervalProcess &a, const IntervalProcess &b);

// What a block's first line says of its pass.
struct PassLine {
    bool snapshot = false;
    bool gap = false;          // the first snapshot of a run that went on after a stop
    int64_t number = 0;        // K: the passes of the file, from 0
    int64_t localTime = 0;     // Julian timestamp of the report's clock, local civil time
    int64_t offset = 0;        // local civil time minus GMT then
    int64_t base = 0;          // the read times of this pass count from here
    int64_t snapshotAt = -1;   // byte offset of the snapshot the pass builds on
};

// Lines of a recording, appended to out.
void appendPassLine(std::string &out, const PassLine &pass);
// passOffset is that of the pass the line belongs to: a start with another
// offset carries its own. Returns whether a name had to be changed to fit
// the format.
// previousRead: as for a reading line, for a process the file knows.
bool appendProcessLine(std::string &out, const IntervalProcess &process, int64_t base,
                       int64_t passOffset, std::string_view cgroupName,
                       std::optional<int64_t> previousRead = std::nullopt);
// previousRead: the read time of the previous pass, given where that pass
// did not carry the process's reading.
// Whether now differs from before in its processor and its name at most.
bool placeOrNameOnly(const IntervalProcess &before, const IntervalProcess &now);
// The short line of a known process whose processor or name changed: those
// and its reading. False, as for appendProcessLine, where the name could
// not be written whole.
bool appendChangeLine(std::string &out, const IntervalProcess &before, const IntervalProcess &now,
                      int64_t base, std::optional<int64_t> previousRead);
void appendReadingLine(std::string &out, uint32_t id, int64_t cpuTime, int64_t read,
                       std::optional<int64_t> previousRead);
void appendGoneLine(std::string &out, uint32_t id);
// Ends the block that began at blockStart in out: its count and checksum.
void appendEndLine(std::string &out, size_t blockStart, int64_t number);

// FNV-1a, 32 bits: enough to tell a block written whole from a torn one.
uint32_t checksumOf(std::string_view bytes);

// "YYYY-MM-DD hh:mm:ss[.ffffff]" of a local Julian timestamp.
void appendCivilTime(std::string &out, int64_t julianLocal, bool withFraction);
// "+hh:mm" or "-hh:mm".
void appendOffset(std::string &out, int64_t micros);

}  // namespace platform::record
