// The OUT file: the one destination of everything the program writes.
#pragma once

#include <cstdint>

// File number of the OUT file; -1 while there is none.
extern int16_t outFile;

// Opens the OUT file named by the 24-byte internal-form outName: an EDIT
// file by OPENEDIT_ (created when the name does not exist), a terminal
// nowait with its Break key taken for this process, anything else waited.
// Returns 0 when the file was opened or no name was given (24 blanks);
// otherwise the error of the failing step. fileNumber is -1 when no name
// was given or the lookup failed.
int16_t OPENOUTFILE(const char *outName, int16_t &fileNumber);

// Writes count bytes as one line to fileNumber; nothing when it is -1.
// A failed write to a terminal closes the EDIT files and stops the process
// normally. Otherwise returns the file's last error (0 on success).
int16_t TWRITE(int16_t fileNumber, const char *buffer, int16_t count);

// Sends lineBuffer up to linePtr to the OUT terminal as a control sequence,
// with no line end. A failure closes the EDIT files and stops the process.
void CRTCONTROL();

// Writes count bytes as part of one line of any length; the part with
// lastPart set ends the line. Nothing when fileNumber is -1; a terminal
// that fails stops the process as TWRITE does.
int16_t TWRITEPART(int16_t fileNumber, const char *buffer, int16_t count, bool lastPart);
