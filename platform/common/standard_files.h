// The process's standard files and the signals of its writes, set up before
// anything else is opened.
//
// A descriptor 0, 1 or 2 that the program was started without is given
// /dev/null, so that the program's own files (the process table, an OUT
// file) never take its number and are never written to as standard output
// or standard error. A closed standard output is remembered: it means that
// no OUT file was named.
//
// A write to a pipe whose reader has gone away ends the program at once and
// quietly by SIGPIPE, as it ends other commands, whatever disposition or
// mask the program inherited.
#pragma once

namespace platform {

void prepareStandardFiles();

// Whether descriptor 1 was closed when the program started.
bool standardOutputWasClosed();

}  // namespace platform
