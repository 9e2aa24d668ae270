// The output buffer that the capacity stop builds its text in. The program
// gets it from the output subsystem, which these tests do not link.
#include "output/line_buffer.h"

char lineBuffer[LINE_BUFFER_BYTES];
char *linePtr = lineBuffer;
