// Writing to a file whose reader may take bytes slowly or not at all (a
// terminal, a pipe): a descriptor of its own that never blocks, a watch of
// the stop signals that tells, while they are held back, that the program
// is ending, and the moment the ending began, so that no wait outlasts it
// by more than the file allows.
#pragma once

namespace platform::host {

// A new open file description of fd's file, non-blocking (the flags of an
// inherited one are shared with the shell and stay as they are); -1 where
// the file cannot be opened again (a socket).
int reopenNonBlocking(int fd);

// A non-blocking signalfd that becomes readable while a stop signal
// (platform/common/stop_signals.h) waits, held back, to be taken; -1 when none can be made.
int stopSignalWatch();

// The monotonic clock in milliseconds. Async-signal-safe.
long monotonicMs();

// The program's ending began (a stop signal came, or waits held back):
// the first call keeps the moment. Async-signal-safe.
void markEnding();
// When the ending began, -1 while it has not.
long endingSinceMs();

}  // namespace platform::host
