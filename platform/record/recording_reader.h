// Reading a recording as a stream of passes, with a way to any of them.
//
// A reader is at one pass of the file at a time and holds what the
// recorded run's pass returned there: every living process with its
// fields and its CPU time reading. It reads one block at a time, so its
// memory follows the processes of a pass, never the length of the file.
// Going to a pass reads from the snapshot the pass builds on (a complete
// one, every so often), found by the byte offset its first line carries;
// the pass itself is found by bisection over the file's byte offsets, so
// that any pass of a day's recording is reached in a few milliseconds.
//
//   RecordingReader reader;
//   if (!reader.open(OpenedFile(path), error)) ...
//   reader.goToTime(julianLocal);        // or first(), goTo(k), last()
//   do show(reader.pass(), reader.processes()); while (reader.next());
//
// The read times (readAt) of two passes differ as the recorded run's
// readings did, so that a replay divides each CPU time's growth by the same
// time as the recorded run; their values otherwise mean nothing.
#pragma once

#include "platform/record/opened_file.h"
#include "platform/record/recording_format.h"
#include "platform/record/recording_scan.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::record {

struct ReplayedProcess {
    IntervalProcess process;  // id, cpu, pin, names, priorities, start, cpuTime, readAt
    uint32_t run = 0;         // counts the stops the file went on after: tells processes of runs apart
    int64_t recordedRead = 0; // the recorded run's read time, on the pass's base (the reader's own)
    // The reader's own: the block that last gave the process a line (or
    // brought its read time up to a pass's base), counted from the reader's
    // start, and whether a block took it away (it is dropped at the next look).
    int64_t appliedIn = 0;
    bool gone = false;
};

struct ReplayedPass {
    int64_t number = -1;    // 0 .. count() - 1
    int64_t localTime = 0;  // the recorded report's clock, local civil time, microseconds
    int64_t offset = 0;     // local civil time minus GMT then
    bool gap = false;       // the recorder had stopped before this pass: no interval ends here
    bool newFile = false;   // the first pass of a later file of one recording (recording_sequence.h)
    int64_t base = 0;
};

class RecordingReader {
public:
    RecordingReader() = default;
    ~RecordingReader();
    RecordingReader(const RecordingReader &) = delete;
    RecordingReader &operator=(const RecordingReader &) = delete;

    // Reads the opened file as a recording (its descriptor is the
    // reader's from here) and finds its last whole pass. false, with a
    // message naming the file, when it is no recording this program reads.
    // Before the first move the reader is at no pass (position() -1).
    bool open(OpenedFile file, std::string &error);

    const RecordingHead &head() const { return head_; }
    // The whole passes of the file.
    int64_t count() const { return last_.start >= 0 ? last_.number + 1 : 0; }
    // Not empty when the file goes on after its last whole pass with what
    // is no whole block (a recorder stopped while it wrote): where and why.
    const std::string &tornTail() const { return torn_; }
    // The passes that can be read: the first block that cannot (its
    // checksum, a line, its frame), once a move met it, ends them.
    int64_t readableCount() const { return std::min(count(), unreadableFrom_); }
    // Not empty once a move met such a block: where and why ("at byte B: ...").
    const std::string &damage() const { return damage_; }

    // Each move makes another pass the current one and returns true, or
    // returns false and stays (error() then tells a fault of the file; it
    // is empty where there is simply no such pass). A move that meets a
    // block that cannot be read ends the readable passes there (damage())
    // and stays at the pass it left, or at the last readable one before it.
    bool first() { return goTo(0); }
    bool last() { return goTo(count() - 1); }
    bool goTo(int64_t k);
    // The first pass whose time is at or after localTime.
    bool goToTime(int64_t localTime);
    bool next() { return forward(1); }
    bool previous() { return pass_.number > 0 && goTo(pass_.number - 1); }
    // Moves on by passes passes at once, as one interval of that many: the
    // read times of the new pass differ from the current one's as the
    // recorded readings at the two passes did.
    bool forward(int64_t passes);

    int64_t position() const { return pass_.number; }
    const ReplayedPass &pass() const { return pass_; }
    // The living processes of the current pass, by processor and then PIN.
    // The blocks that lead to a pass only change the table; it is put in
    // order here, once for the pass that is looked at.
    const std::vector<ReplayedProcess> &processes();
    const std::string &error() const { return error_; }
    // The name of control group number (of a process's cgroup), from 1.
    std::string_view cgroupName(int32_t number) const {
        number -= cgroupBase_;
        return number >= 1 && static_cast<size_t>(number) <= cgroups_.size()
                   ? std::string_view(cgroups_[static_cast<size_t>(number) - 1])
                   : std::string_view();
    }

    // For one of the files of a recording read as one (see
    // recording_sequence.h): its runs count from firstRun and its control
    // groups from firstCgroup + 1, so that the processes and groups of two
    // files never share a number. Before the first move.
    void numberFrom(uint32_t firstRun, int32_t firstCgroup) {
        run_ = firstRun;
        cgroupBase_ = firstCgroup;
    }
    // Gives up the current pass and its processes (position() -1 again):
    // the memory of a file that the replay has left.
    void leave() {
        forgetProcesses();
        pass_ = ReplayedPass{};
        nextStart_ = -1;
    }

    // The local time of pass k without going there (a bisection's probe).
    bool timeOf(int64_t k, int64_t &localTime);
    // The same with the local offset then: GMT is localTime - offset.
    bool timesOf(int64_t k, int64_t &localTime, int64_t &offset);

private:
    bool locate(int64_t k, BlockPlace &place);
    bool readFrom(int64_t start, bool firstOfInterval);
    bool apply(std::string_view block, int64_t at, bool firstOfInterval);

    // What the lines of a block read against: its pass, the base of the
    // pass before it, and whether it is an interval's first block.
    struct BlockContext {
        const ReplayedPass &next;
        int64_t previousBase;
        bool firstOfInterval;
    };
    // The read times a process line gives.
    struct ProcessTimes {
        int64_t read = 0;
        int64_t previous = 0;
        bool havePrevious = false;
    };
    bool readPassLine(std::string_view line, int64_t at, ReplayedPass &next, bool &snapshot);
    bool applyLine(std::string_view line, int64_t lineAt, const BlockContext &context);
    std::string readProcessFields(int64_t passOffset, IntervalProcess &process,
                                  ProcessTimes &times);
    int32_t cgroupNumber(std::string_view name);
    bool applyProcess(int64_t lineAt, uint32_t id, bool known, size_t index,
                      const BlockContext &context);
    bool applyReading(int64_t lineAt, ReplayedProcess &replayed, const BlockContext &context);
    void dropProcessesLeftOut();
    bool fault(int64_t at, const std::string &what);
    bool damaged(int64_t failing, int64_t back);
    int64_t numberAt(int64_t start);
    void forgetProcesses();
    void catchUp(ReplayedProcess &replayed, int64_t previousBase) const;
    bool applyChange(ReplayedProcess &replayed, int64_t lineAt, int64_t base, int64_t previousBase,
                     bool firstOfInterval);

    int fd_ = -1;
    RecordingBytes bytes_;
    std::string path_;
    RecordingHead head_;
    BlockPlace last_;
    std::string torn_;
    std::string error_;
    std::string lastFault_;  // error_ without the file's name
    int64_t unreadableFrom_ = INT64_MAX;
    std::string damage_;

    ReplayedPass pass_;
    int64_t nextStart_ = -1;  // where the block after the current one begins
    uint32_t run_ = 0;
    std::vector<ReplayedProcess> processes_;
    std::unordered_map<uint32_t, size_t> byId_;  // into processes_, the living ones
    int64_t blocks_ = 0;     // the blocks applied since the reader began
    bool unsettled_ = false; // processes_ may be out of order or hold gone ones
    int64_t settledIn_ = -1; // the block after which processes() last looked
    // Each control group's name once, numbered from 1 as it first comes.
    std::vector<std::string> cgroups_;
    std::unordered_map<std::string, int32_t> cgroupNumbers_;
    int32_t cgroupBase_ = 0;
    std::string block_;
    std::vector<std::string_view> words_;
};

}  // namespace platform::record
