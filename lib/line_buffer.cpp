/*
 * Defines the shared line buffer and starts it out empty.
 */
#include "lib/line_buffer.h"

char lineBuffer[LINE_BUFFER_BYTES];
char *linePtr = lineBuffer;
