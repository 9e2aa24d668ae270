// The operating-system procedures that Mirador calls, and nothing else.
//
// The program is written against this one header. Behind it sits one of two
// backends, chosen once when the process starts: the host (this machine's
// kernel) or a simulated system read from a text file. No program code can
// tell which one answers.
//
// Conventions of this interface:
// - An optional parameter is either a pointer that may be null or an
//   Optional<T> that may be empty; the callee tells which ones were supplied.
// - Procedures that can fail return a file-system or process error number
//   (0 = success) unless stated otherwise.
// - Texts are byte strings with explicit lengths; nothing here looks for a
//   NUL unless stated.
#pragma once

#include <cstdint>
#include <optional>

template <typename T>
using Optional = std::optional<T>;

// ---------------------------------------------------------------------------
// Process handles
// ---------------------------------------------------------------------------

// Opaque name of one process. Two handles denote the same process exactly
// when their 20 bytes are equal; a handle of all zeros denotes no process.
struct ProcessHandle {
    uint16_t words[10];
};

// 2 when both handles denote the same process, 0 otherwise.
int16_t PROCESSHANDLE_COMPARE_(const ProcessHandle &first, const ProcessHandle &second);

// ---------------------------------------------------------------------------
// Start and stop
// ---------------------------------------------------------------------------

// Byte positions of the startup message that the program relies on.
inline constexpr int STARTUP_OUT_NAME_AT = 42;     // 24 bytes, internal form
inline constexpr int STARTUP_PARAMETERS_AT = 66;   // parameter text, NUL-ended
inline constexpr int STARTUP_MESSAGE_MAX = 596;    // the longest message sent
inline constexpr int INTERNAL_NAME_BYTES = 24;

using StartupProcedure = void (*)(const char *message, int16_t length);

// Calls startup once, with the startup message and its length in bytes.
void INITIALIZER(StartupProcedure startup);

// Stops the calling process (handle null). Without options, or options 0, a
// normal stop, which tells the process's creator completionCode (0 when it
// is not given: all went well; the host gives it as the exit status), and
// with a completion code other than 0 also text, when it is given (the
// host writes it on standard error); options 1 is an abnormal stop, with
// text as the termination text when it is given. Does not return.
[[noreturn]] void PROCESS_STOP_(const ProcessHandle *handle = nullptr,
                                Optional<int16_t> specifier = {},
                                Optional<int16_t> options = {},
                                const char *text = nullptr, int16_t textLength = 0,
                                Optional<int16_t> completionCode = {});
[[noreturn]] void STOP();   // normal stop of the caller
[[noreturn]] void ABEND();  // abnormal stop of the caller, without text

// Hands the caller to a debugger when one is attached; otherwise writes a
// diagnostic line to standard error. Returns in either case.
// A build may define DEBUG as a debugging switch of its own (-DDEBUG),
// which would turn this declaration and every call into nonsense: here the
// name is the procedure's.
#ifdef DEBUG
#undef DEBUG
#endif
void DEBUG();

// ---------------------------------------------------------------------------
// Process information
// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// Time
// ---------------------------------------------------------------------------

// Current Greenwich mean time as a Julian timestamp: microseconds counted
// from the beginning of 1 January 4713 B.C. (the Julian calendar's day 0),
// so that 1970-01-01 00:00 GMT is 210866803200000000.
int64_t JULIANTIMESTAMP(Optional<int16_t> type = {});

enum : int16_t { GMT_TO_LCT = 0, LCT_TO_GMT = 2 };

// Converts a Julian timestamp; the default direction is GMT to local civil
// time. *error (when given) is 0 on success.
int64_t CONVERTTIMESTAMP(int64_t timestamp, Optional<int16_t> direction = {},
                         Optional<int16_t> node = {}, int16_t *error = nullptr);

// Breaks a Julian timestamp into year, month, day, hour, minute, second,
// millisecond, microsecond. Returns the Julian day number.
int32_t INTERPRETTIMESTAMP(int64_t julianTimestamp, int16_t dateAndTime[8]);

// Breaks an interval of microseconds down; the result is the day count.
int32_t INTERPRETINTERVAL(int64_t microseconds, int16_t *hours, int16_t *minutes,
                          int16_t *seconds, int16_t *milliseconds, int16_t *microsecondsPart);

// Waits the given number of hundredths of a second.
void DELAY(int32_t hundredths);

// ---------------------------------------------------------------------------
// Numbers, names, sorting
// ---------------------------------------------------------------------------

// Writes value in the given base. Without width: as many digits as needed
// (a '-' first when negative). With width: exactly width characters, right
// aligned, leading zeros; with flags 1 leading blanks instead (a zero shows
// one '0'). Returns the number of characters written.
int16_t DNUMOUT(char *buffer, int32_t value, int16_t base, Optional<int16_t> width = {},
                Optional<int16_t> flags = {});

// Reads an optionally signed number in the given base from text, which must
// end with a NUL or a character that cannot belong to the number. *status is
// 0 when a number was read, nonzero for no digit or a value beyond 32 bits.
// Returns the address of the first character not used.
const char *DNUMIN(const char *text, int32_t &value, int16_t base, int16_t *status = nullptr,
                   Optional<int16_t> flags = {});

// Internal (24-byte, fixed-field) file name to external form.
int16_t OLDFILENAME_TO_FILENAME_(const char *internalName, char *name, int16_t maxLength,
                                 int16_t &length);

// A piece of a file or process name. A name that begins with a backslash has
// a node piece, and level 0 is the piece after it; a name without a node is
// taken whole at level 0. Options 1 adds every piece to the right of the
// level. At most maxLength bytes are placed: the first ones of the piece.
int16_t FILENAME_DECOMPOSE_(const char *name, int16_t length, char *piece, int16_t maxLength,
                            int16_t &pieceLength, int16_t level,
                            Optional<int16_t> options = {}, Optional<int16_t> subpart = {});

// Name of the node (the local one when nodeNumber is empty): a backslash and
// up to seven letters or digits.
int16_t NODENUMBER_TO_NODENAME_(Optional<int32_t> nodeNumber, char *name, int16_t maxLength,
                                int16_t &length);

// Operating-system version: high byte = letter code + 10, low byte = number.
uint16_t TOSVERSION();

// Comparison procedure of HEAPSORTX_: -1 when first sorts before second.
using SortCompare = int16_t (*)(const void *first, const void *second);

// Heap sort of count elements of elementWords 16-bit words each, in place,
// ascending by compare; elements are always moved whole. With pointers (a
// work array of count pointers) the pointers are sorted and the elements
// moved once into their final places.
int16_t HEAPSORTX_(void *array, int32_t count, int16_t elementWords, SortCompare compare,
                   void **pointers = nullptr);

// ---------------------------------------------------------------------------
// The run's report format
// ---------------------------------------------------------------------------

enum : int16_t {
    REPORT_TEXT = 0,
    REPORT_JSON = 1,
    REPORT_OPENMETRICS = 2,
    REPORT_PROMETHEUS = 3,
    REPORT_HTML = 4
};

// The form in which this run writes its reports, as the command that started
// the process chose it: REPORT_TEXT, the report for a person, REPORT_JSON,
// one JSON object on one line per report, REPORT_OPENMETRICS, one
// metrics exposition per report, REPORT_PROMETHEUS, the same in the
// Prometheus text format that node_exporter reads, or REPORT_HTML, one page with charts of a
// cycle's intervals. *topRows (when given) is how many of the
// report's first rows get series of their own in an exposition (20 unless
// the command chose).
int16_t REPORTFORMAT_(int32_t *topRows = nullptr);

enum : int16_t { REPORT_LAYOUT_STANDARD = 0, REPORT_LAYOUT_HOST = 1 };

// The columns of the text report's rows: REPORT_LAYOUT_STANDARD, made for
// this system's own names (PINs of four digits, process names of a few
// letters), or REPORT_LAYOUT_HOST, wide enough for the names of the machine
// the program runs on (a seven-digit PIN, a name of 15 bytes), so that a
// blank stands between every two fields. The system tells which.
int16_t REPORTLAYOUT_();

// What a one-shot measurement measures over, where the system says: a
// replay measures the recorded interval that follows the pass it begins at,
// not the time the program waits, and a replay of a recorded range (--from
// and --until) measures the whole range at once.
struct MeasuredSpan {
    int32_t interval = 0;    // hundredths of a second: the span's length, for the report
    int16_t range = 0;       // 1: a recorded range, whose ends follow
    int64_t from = 0;        // Julian timestamps (GMT) of the range's first and last passes
    int64_t until = 0;
    int64_t unrecorded = 0;  // microseconds of the range that the recording does not hold
};

// Asked by a one-shot run before its first pass. A measurement asks with
// rangeOnly 0; a listing that a recorded range turns into a measurement (by
// CPU time: the CPU time used within the range) asks with rangeOnly 1, and
// is measured only where the answer is 1. Returns 1 with span filled where
// the system measures a span of its own (its passes are then that span's
// ends, however long the program waits), 0 where the measurement is of the
// time the program waits.
int16_t MEASUREMENT_(MeasuredSpan &span, int16_t rangeOnly = 0);

// Whether the run is recorded (--record) or replays a recording: a cycle
// then also runs on an OUT file that is no terminal, each interval's report
// appended as a measurement's is. 1 or 0.
int16_t RECORDING_();

// How many intervals a run that replays a recording will show: the passes
// it replays, less the first. -1 for a run of a live system, whose length
// nobody knows ahead.
int32_t REPLAYINTERVALS_();

// ---------------------------------------------------------------------------
// The run's filter of the reports' rows
// ---------------------------------------------------------------------------

// What the command that started the process selects the rows of its reports
// by. A report shows the row of a process that matches, for every kind the
// filter has values of, one of its values; a run without a filter shows
// every row.
enum : int16_t {
    FILTER_AS_GIVEN = 0,  // the whole filter as the command wrote it, for a report to say
    FILTER_USER = 1,      // the owner's name that attribute 5 gives a user's processes
    FILTER_PIN = 2,       // a PIN, in decimal
    // A pattern of the process name (after its node) or of the last name of
    // the program file, as a shell matches a file name ('*', '?', "[a-z]").
    FILTER_NAME = 3,
    FILTER_CGROUP = 4,    // a control group's name: that group and the groups below it
};

// The most bytes of the FILTER_AS_GIVEN text; a longer filter ends in "...".
inline constexpr int16_t FILTER_TEXT_MAX = 400;

// Value number index (from 0) of what the run's filter selects by kind. At
// most maxLength bytes are placed (value may be null when maxLength is 0)
// and length is the value's whole length. Returns 0, FERR_BOUNDS when the
// value was cut, or FERR_NO_SUCH_FILE when the filter has no such value.
int16_t REPORTFILTER_(int16_t kind, int32_t index, char *value, int16_t maxLength,
                      int16_t &length);

// ---------------------------------------------------------------------------
// Files and messages
// ---------------------------------------------------------------------------

// Five words of file type information: word 0 the device type, word 4 the
// file code.
struct FileTypeInfo {
    int16_t deviceType;
    int16_t deviceSubtype;
    int16_t objectType;
    int16_t fileType;
    int16_t fileCode;
};

enum : int16_t {
    DEVICE_DISK = 3,
    DEVICE_TERMINAL = 6,
    DEVICE_PROCESS = 0,
    DEVICE_OTHER = 4,
    FILE_CODE_EDIT = 101,
};

// File-system errors the program and the platform use.
enum : int16_t {
    FERR_OK = 0,
    FERR_EOF = 1,
    FERR_INVALID_OPERATION = 2,
    FERR_SYSTEM_MESSAGE = 6,       // a system message was read from $RECEIVE
    FERR_NO_SUCH_FILE = 11,
    FERR_FILE_IN_USE = 12,
    FERR_ILLEGAL_NAME = 13,
    FERR_NOT_OPEN = 16,
    FERR_BAD_PARAMETER = 21,
    FERR_BOUNDS = 22,
    FERR_NO_OUTSTANDING_IO = 26,   // a wait found nothing that could complete
    FERR_TIMEOUT = 40,
    FERR_NO_ROOM = 45,             // the file or the disk is full
    FERR_SECURITY = 48,
    FERR_IO_ERROR = 66,
    FERR_PATH_DOWN = 201,          // the terminal or pipe has gone away
};

// System message codes: the first INT16 of a message read from $RECEIVE.
enum : int16_t { MSG_TIME_SIGNAL = -22, MSG_BREAK = -105 };

int16_t FILE_GETINFOBYNAME_(const char *name, int16_t length, FileTypeInfo *typeInfo);
int16_t FILE_GETINFO_(int16_t fileNumber, int16_t *lastError = nullptr,
                      FileTypeInfo *typeInfo = nullptr);

// Opens name. nowaitDepth 1 makes later I/O nowait (completed by AWAITIOX);
// on "$RECEIVE" a receiveDepth above 0 delivers the system messages.
int16_t FILE_OPEN_(const char *name, int16_t length, int16_t &fileNumber,
                   Optional<int16_t> access = {}, Optional<int16_t> exclusion = {},
                   Optional<int16_t> nowaitDepth = {}, Optional<int16_t> receiveDepth = {});

// EDIT (text) files: open, creating the file when the name does not exist
// and newFileOptions is 1; append one line (record number -2); close every
// EDIT file, writing out what is held in memory.
int16_t OPENEDIT_(const char *name, int16_t length, int16_t &fileNumber,
                  Optional<int16_t> access = {}, Optional<int16_t> exclusion = {},
                  Optional<int16_t> nowait = {}, Optional<int16_t> syncDepth = {},
                  Optional<int16_t> newFileOptions = {});
int16_t WRITEEDIT(int16_t fileNumber, int32_t recordNumber, const char *buffer, int16_t count);
void CLOSEALLEDIT();

// One record (one line). On a nowait file the write is completed by AWAITIOX.
int16_t WRITEX(int16_t fileNumber, const char *buffer, int16_t writeCount,
               int16_t *countWritten = nullptr);
// One line of any length, written in parts: each call adds count bytes to
// the line, and the call with lastPart 1 ends it as WRITEX or WRITEEDIT
// would end a line of the file. A stop of the process, also one by a signal
// from outside, waits for the line's end, so that the file never ends in
// half a line. On a nowait file each part is completed by AWAITIOX.
int16_t WRITEPARTX(int16_t fileNumber, const char *buffer, int16_t count, int16_t lastPart);
// A new content of a disk file. After FILE_REPLACEBEGIN_, the lines written
// to fileNumber are held apart from the file, and FILE_REPLACEEND_ makes
// them its whole content in one step: a reader of the file by its name finds
// the old content or the new one, never a part, and never a mix of both. A
// stop before the end leaves the old content. On a file that has no name to
// replace (a terminal, a pipe, a device, standard output) both do nothing
// and the lines follow each other as always. Return a file-system error.
int16_t FILE_REPLACEBEGIN_(int16_t fileNumber);
int16_t FILE_REPLACEEND_(int16_t fileNumber);
// Write then read: with readCount 0 the bytes go to a terminal with no line
// end added, and nothing is read.
int16_t WRITEREADX(int16_t fileNumber, char *buffer, int16_t writeCount, int16_t readCount,
                   int16_t *countRead = nullptr);
// Starts a read of at most readCount bytes; nowait on a nowait file.
int16_t READX(int16_t fileNumber, char *buffer, int16_t readCount, int16_t *countRead = nullptr);

// Completes a nowait operation of fileNumber, or of any file when it is -1,
// and returns that file's number there. Waits without a time limit when
// timeLimit is empty or -1. With nothing outstanding that could complete it
// returns FERR_NO_OUTSTANDING_IO at once.
int16_t AWAITIOX(int16_t &fileNumber, char **bufferAddress = nullptr,
                 int16_t *countTransferred = nullptr, Optional<int32_t> timeLimit = {});

// The window of the terminal fileNumber: the lines and columns a screen may
// use, 0 when they cannot be known. *resized (when given) is -1 when they
// differ from what the previous call for this file returned, else 0. Fails
// for a file that is not a terminal.
int16_t TERMINAL_GETSIZE_(int16_t fileNumber, int16_t &lines, int16_t &columns,
                          int16_t *resized = nullptr);

enum : int16_t { SETMODE_OWN_BREAK = 11, SETMODE_BREAK_ACCESS = 12 };
int16_t SETMODENOWAIT(int16_t fileNumber, int16_t function, Optional<int16_t> parameter1 = {},
                      Optional<int16_t> parameter2 = {});

// Arms a timer of the given hundredths of a second; its expiry arrives on
// $RECEIVE as a time-signal message. *tag names it for CANCELTIMEOUT.
int16_t SIGNALTIMEOUT(int32_t hundredths, Optional<int16_t> parameter1 = {},
                      Optional<int32_t> parameter2 = {}, int32_t *tag = nullptr);
int16_t CANCELTIMEOUT(int32_t tag);
