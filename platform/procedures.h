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
//
// The procedures are declared by service in platform/procedures/, and the
// program includes them all through this header, never one of them alone.
#pragma once

#include "platform/procedures/processes.h"
#include "platform/procedures/process_info.h"
#include "platform/procedures/timestamps.h"
#include "platform/procedures/numbers.h"
#include "platform/procedures/names.h"
#include "platform/procedures/heapsort.h"
#include "platform/procedures/report_format.h"
#include "platform/procedures/report_filter.h"
#include "platform/procedures/files.h"
#include "platform/procedures/messages.h"
