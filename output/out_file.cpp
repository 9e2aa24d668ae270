#include "output/out_file.h"

#include "lib/line_buffer.h"
#include "platform/procedures.h"

#include <cstring>

int16_t outFile = -1;

namespace {

constexpr int16_t EXTERNAL_NAME_MAX = 36;
constexpr int16_t READ_WRITE = 0;
constexpr int16_t CREATE_WHEN_MISSING = 1;
constexpr int32_t APPEND_RECORD = -2;
constexpr char NO_NAME[INTERNAL_NAME_BYTES + 1] = "                        ";

int16_t openEditFile(const char *name, int16_t length, int16_t &fileNumber) {
    return OPENEDIT_(name, length, fileNumber, READ_WRITE, {}, {}, {}, CREATE_WHEN_MISSING);
}

// Takes (1, 1) or gives back (0, 0) a terminal mode; the result of the
// mode change and of its completion are not examined.
void setTerminalMode(int16_t fileNumber, int16_t function, int16_t value) {
    SETMODENOWAIT(fileNumber, function, value, value);
    AWAITIOX(fileNumber);
}

// A terminal write that fails ends the run: there is nobody left to read
// what would follow.
void stopWhenTerminalFailed(int16_t fileNumber) {
    AWAITIOX(fileNumber);
    int16_t lastError = FERR_OK;
    FILE_GETINFO_(fileNumber, &lastError);
    if (lastError != FERR_OK) {
        CLOSEALLEDIT();
        PROCESS_STOP_();
    }
}

}  // namespace

int16_t OPENOUTFILE(const char *outName, int16_t &fileNumber) {
    fileNumber = -1;
    if (std::memcmp(outName, NO_NAME, INTERNAL_NAME_BYTES) == 0) return FERR_OK;

    int16_t length = 0;
    OLDFILENAME_TO_FILENAME_(outName, lineBuffer, EXTERNAL_NAME_MAX, length);
    FileTypeInfo info{};
    const int16_t lookupError = FILE_GETINFOBYNAME_(lineBuffer, length, &info);
    if (lookupError == FERR_NO_SUCH_FILE) return openEditFile(lineBuffer, length, fileNumber);
    if (lookupError != FERR_OK) return lookupError;

    if (info.fileCode == FILE_CODE_EDIT) return openEditFile(lineBuffer, length, fileNumber);
    if (info.deviceType == DEVICE_TERMINAL) {
        const int16_t openError = FILE_OPEN_(lineBuffer, length, fileNumber, {}, {}, 1);
        // Without an open file there is no mode to set, and a wait on file
        // -1 would wait on any file.
        if (openError == FERR_OK) {
            setTerminalMode(fileNumber, SETMODE_OWN_BREAK, 1);
            setTerminalMode(fileNumber, SETMODE_BREAK_ACCESS, 1);
        }
        return openError;
    }
    return FILE_OPEN_(lineBuffer, length, fileNumber);
}

int16_t TWRITE(int16_t fileNumber, const char *buffer, int16_t count) {
    if (fileNumber == -1) return FERR_OK;

    // Asked on every call: the kind of file is not remembered.
    FileTypeInfo info{};
    FILE_GETINFO_(fileNumber, nullptr, &info);
    const bool edit = info.fileCode == FILE_CODE_EDIT;
    if (edit)
        WRITEEDIT(fileNumber, APPEND_RECORD, buffer, count);
    else
        WRITEX(fileNumber, buffer, count);

    // A file with the EDIT code is an EDIT file whatever its device type,
    // and EDIT files are never opened nowait.
    if (!edit && info.deviceType == DEVICE_TERMINAL) {
        stopWhenTerminalFailed(fileNumber);
        return FERR_OK;
    }
    int16_t lastError = FERR_OK;
    FILE_GETINFO_(fileNumber, &lastError);
    return lastError;
}

int16_t TWRITEPART(int16_t fileNumber, const char *buffer, int16_t count, bool lastPart) {
    if (fileNumber == -1) return FERR_OK;
    FileTypeInfo info{};
    FILE_GETINFO_(fileNumber, nullptr, &info);
    WRITEPARTX(fileNumber, buffer, count, lastPart ? 1 : 0);
    if (info.fileCode != FILE_CODE_EDIT && info.deviceType == DEVICE_TERMINAL) {
        stopWhenTerminalFailed(fileNumber);
        return FERR_OK;
    }
    int16_t lastError = FERR_OK;
    FILE_GETINFO_(fileNumber, &lastError);
    return lastError;
}

void CRTCONTROL() {
    WRITEREADX(outFile, lineBuffer, lineLength(), 0);
    stopWhenTerminalFailed(outFile);
}
