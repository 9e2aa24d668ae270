// Files: their types and errors, opening, reading and writing them, EDIT
// files, nowait I/O and its completion, and a terminal's window and modes.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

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
