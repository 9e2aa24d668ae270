// The procedures of processes: their handles, how the program starts (its
// startup message) and every way it stops.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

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
