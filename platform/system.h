// The backend interface behind procedures.h.
//
// The procedures of procedures.h that depend on the machine ask the one active
// System. Two backends implement it: the host (platform/host) and the
// simulated system (platform/sim). Everything that is the same on both (the
// attribute encoding, the file table, number and time conversion, sorting,
// stopping) lives in platform/common and is written once.
//
// Program code never includes this header.
#pragma once

#include "platform/common/receive.h"
#include "platform/procedures.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

class PassTimeline;  // platform/common/replay_view.h

// A string attribute of a process as a backend delivers it: at most
// ATTRIBUTE_TEXT_BYTES.
// The common layer replaces every byte that is not printable before the
// program sees it.
struct ShortText {
    static constexpr int16_t CAPACITY = ATTRIBUTE_TEXT_BYTES;
    int16_t length = 0;
    char bytes[CAPACITY] = {};

    void assign(std::string_view text);  // keeps the first CAPACITY bytes
};

// The capacity of a node whose backend does not tell one: the tables the
// program was first made with.
inline constexpr int32_t DEFAULT_CAPACITY = 9000;

// What a backend knows of one process.
struct ProcessFacts {
    int32_t pin = 0;
    int16_t priority = 0;         // attribute 42
    int16_t initialPriority = 0;  // attribute 43
    int64_t cpuTime = 0;          // microseconds used so far
    int64_t cpuTimeReadAt = 0;    // when cpuTime was read: attribute 230
    int64_t creationTime = 0;     // Julian timestamp (GMT)
    ProcessHandle handle = {};
    ShortText programFile;        // attribute 4
    ShortText ownerName;          // attribute 5
    ShortText processName;        // attribute 39, empty when unnamed
    int32_t cgroupNumber = 0;     // attribute 231, 0 when none is known
};

// The facts of a process that a backend may leave out of a pass when the
// program does not ask for them.
struct FactsAsked {
    bool cgroup = true;  // attribute 231: on the host a read of its own
};

// The name of a file as the backend is asked to look it up or open it: a
// path (or a simulated device name), or the process's standard output.
struct FileName {
    std::string_view text;
    bool standardOutput = false;
};

// One open file of the file table.
class File {
public:
    virtual ~File() = default;

    virtual FileTypeInfo typeInfo() const = 0;

    // Writes one line. Returns a file-system error (0 on success).
    virtual int16_t writeLine(const char *bytes, int16_t count) = 0;

    // Sends bytes without a line end (a terminal's control sequence).
    // Files that are not terminals take them as a line.
    virtual int16_t writeControl(const char *bytes, int16_t count) {
        return writeLine(bytes, count);
    }

    // Adds bytes to a line that the call with last set ends (see
    // WRITEPARTX). Returns a file-system error.
    virtual int16_t writePart(const char *, int16_t, bool) { return FERR_INVALID_OPERATION; }

    // SETMODE functions; only terminals know any.
    virtual int16_t setMode(int16_t, int16_t, int16_t) { return FERR_INVALID_OPERATION; }

    // A terminal's window: the lines and columns a screen may use (0 when
    // they cannot be known), and whether they differ from the last answer.
    virtual int16_t windowSize(int16_t &, int16_t &, bool &) { return FERR_INVALID_OPERATION; }

    // Writes out what is held in memory. Returns a file-system error.
    virtual int16_t flush() { return FERR_OK; }

    // FILE_REPLACEBEGIN_ and FILE_REPLACEEND_: only a file that has a name
    // can be replaced; any other one takes the lines as they come.
    virtual int16_t beginReplacement() { return FERR_OK; }
    virtual int16_t endReplacement() { return FERR_OK; }

    // Called once at every stop of the process, normal or not, and from a
    // signal handler on a stop by signal: only async-signal-safe work.
    // Returns a file-system error when what it held could not be written.
    virtual int16_t atStop() { return flush(); }

    // A short description of the last error, a text that lives as long as
    // the program (empty: none). Async-signal-safe: a stop by signal
    // reports with it.
    virtual const char *reason() const { return ""; }
    std::string describe() const { return reason(); }

    // Whether a failed write is reported (when it happens, and by the
    // stop's status). A terminal's failed write stops the program where it
    // happens, which is all the report there is: a real terminal has no one
    // else to tell. The bytes of a simulated terminal go to standard output,
    // where a failure is lost output like any file's.
    virtual bool failureReportedAtStop() const {
        return typeInfo().deviceType != DEVICE_TERMINAL;
    }
};

// The files of the machine the program runs on, by name: what a backend
// opens for a name it has no file of its own for. The host backend gives
// them; a simulated system is handed them when it is made.
class MachineFiles {
public:
    virtual int16_t lookup(const FileName &name, FileTypeInfo &info) = 0;
    // Opens an EDIT (text) file; creates it when allowed and missing.
    virtual int16_t openEdit(const FileName &name, bool mayCreate,
                             std::unique_ptr<File> &file) = 0;
    // Opens any other file (a terminal, a pipe, a device).
    virtual int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) = 0;

protected:
    // Nobody deletes one through this interface: they live for the whole
    // run and are never destroyed while a system still opens files in them.
    ~MachineFiles() = default;
};

class System {
public:
    virtual ~System() = default;

    // --- processes ---------------------------------------------------------
    // The next process of processor cpu at or after pin (see
    // PROCESS_GETINFOLIST_): fills facts, moves pin on (-1 after the last
    // one), returns a GETINFO_ result and sets detail. A pass over all
    // processors begins with a call whose pin is 0 on a processor number not
    // above that of the previous scan.
    virtual int16_t nextProcess(int16_t cpu, int32_t &pin, ProcessFacts &facts,
                                int16_t &detail) = 0;
    // Which facts that cost a read of their own the program's calls ask for
    // (see PROCESS_GETINFOLIST_), told before each scan of a processor: a
    // backend may leave out what is not asked for, and gives it as unknown.
    // Until told, everything is asked for.
    virtual void askFor(const FactsAsked &) {}

    // The processors are numbered 0 .. processorCount() - 1; the count is
    // 1 .. MAX_PROCESSORS and does not change.
    virtual int16_t processorCount() = 0;

    // How many processes the node can hold, 1 .. MAX_CAPACITY: the size of
    // the program's tables (see PROCESS_GETCAPACITY_). It does not change.
    virtual int32_t processCapacity() { return DEFAULT_CAPACITY; }
    // The bytes of the backend's own tables for each process of the
    // capacity: they share the address space with the program's.
    virtual int64_t tableBytesPerProcess() { return 0; }

    // Whether a process or file name that begins with a backslash names its
    // node first ("\NODE.$NAME"). On the host no name does: a command may
    // call itself "\foo", and that is its whole name.
    virtual bool namesHaveNodes() { return true; }

    // The name of control group number (see CGROUPNUMBER_TO_CGROUPNAME_):
    // valid until the next pass begins. FERR_NO_SUCH_FILE for none.
    virtual int16_t cgroupName(int32_t, std::string_view &) { return FERR_NO_SUCH_FILE; }

    // The owner's name (attribute 5) that the processes of user carry, user
    // being a name or a number; false when the system knows no such user.
    // A system that keeps no list of its users (a replay) takes user as it
    // stands.
    virtual bool ownerOfUser(std::string_view user, std::string &owner) {
        owner = user;
        return true;
    }

    // Attribute 42 of the program itself. Returns a process error.
    virtual int16_t setOwnPriority(int16_t priority) = 0;

    // --- clock -------------------------------------------------------------
    virtual int64_t now() = 0;  // Julian timestamp, GMT
    // Local civil time minus GMT at the given GMT instant, in microseconds.
    virtual int64_t localOffset(int64_t gmtTimestamp) = 0;
    virtual void delay(int64_t microseconds) = 0;

    // --- node --------------------------------------------------------------
    virtual std::string nodeName() = 0;  // "\NAME", at most 8 bytes
    virtual uint16_t osVersion() = 0;    // as TOSVERSION returns it
    // The columns its process names need (see REPORTLAYOUT_).
    virtual int16_t reportLayout() { return REPORT_LAYOUT_STANDARD; }

    // --- files -------------------------------------------------------------
    virtual int16_t lookup(const FileName &name, FileTypeInfo &info) = 0;
    // Opens an EDIT (text) file; creates it when allowed and missing.
    virtual int16_t openEdit(const FileName &name, bool mayCreate,
                             std::unique_ptr<File> &file) = 0;
    // Opens any other file (a terminal, a pipe, a device).
    virtual int16_t openFile(const FileName &name, bool nowait, std::unique_ptr<File> &file) = 0;

    // --- $RECEIVE, timers, Break ------------------------------------------
    // The backend's $RECEIVE (see platform/common/receive.h). The calls
    // after it go to it; a system that stands between the program and
    // another one (a recording, a test's) may watch them on the way.
    virtual Receive &receive() = 0;
    virtual int16_t armTimer(int64_t microseconds, int32_t &tag) {
        return receive().armTimer(microseconds, tag);
    }
    virtual int16_t cancelTimer(int32_t tag) { return receive().cancelTimer(tag); }
    virtual void ownBreak(bool owned) { receive().ownBreak(owned); }
    virtual void openReceive() { receive().listen(); }
    virtual int16_t awaitMessage(char *buffer, int16_t maxCount, int16_t &count) {
        return receive().awaitMessage(buffer, maxCount, count);
    }

    // MEASUREMENT_: the span that a one-shot measurement measures, where
    // the system has one of its own (a replay); 0 where it has none.
    virtual int16_t measuredSpan(bool /*rangeOnly*/, MeasuredSpan & /*span*/) { return 0; }

    // The passes of a replayed run, where they can be visited in any order
    // (see platform/common/replay_view.h); null for a run that only goes on.
    virtual PassTimeline *timeline() { return nullptr; }

    // --- debugging and stopping -------------------------------------------
    virtual void debug() = 0;
    // Last work of the backend at a normal or abnormal stop (after the
    // files' atStop). status is the exit status so far; the result is the
    // one to exit with.
    virtual int atStop(int status) { return status; }
    // Last work of the backend at a stop by a signal, from its handler
    // (after the files' atStop): only async-signal-safe work.
    virtual void atSignalStop() {}
};

// The active backend. Chosen once, before the program starts.
System &activeSystem();
// Whether a backend is installed (a test may call a procedure without one).
bool systemInstalled();
void installSystem(std::unique_ptr<System> system);

// The OUT name given on the command line. The startup message holds 24
// bytes for the OUT name and a host path can be far longer: the message
// carries this alias in internal form, and the file layer resolves it.
inline constexpr std::string_view OUT_NAME_ALIAS = "=OUT";
void registerOutName(const std::string &path);
void registerOutStandardOutput();
FileName resolveFileName(std::string_view externalName);

// The report format and the rows of an exposition that REPORTFORMAT_
// tells (set by the launcher).
inline constexpr int32_t DEFAULT_TOP_ROWS = 20;
void setReportFormat(int16_t format, int32_t topRows = DEFAULT_TOP_ROWS);
// Whether RECORDING_ tells a recorded run or a replay (set by the launcher).
void setRecording(bool recorded);

// The startup message that INITIALIZER delivers (set by the launcher).
void setStartupMessage(const char *message, int16_t length);

// Closes every open file without a stop (installSystem does it too, since
// files belong to the system that opened them).
void closeAllFiles();

// Stops the process: every open file's atStop, the backend's atStop, the
// termination text (when given) on standard error, then exit with status.
[[noreturn]] void stopProcess(int status, const char *text, int16_t textLength);

// The stop by a signal (a handler's last work): every open file's atStop,
// the backend's atSignalStop, then the signal's default action.
// Async-signal-safe.
[[noreturn]] void stopOnSignal(int signal);

}  // namespace platform
