// The process report: a header, the column headings, one row per process
// shown and a footer with the counts.
#pragma once

#include <cstdint>

// Writes the process list, as merged and sorted, to the OUT file. The
// layout follows cycleTime: 0 gives start times, otherwise busy rates and
// priorities. Without shownRows every selected row is written (the plain
// form); with it (the terminal form) the rows are as many as the terminal's
// window holds below the header and headings and above the footer (21 when
// its height is not known), a window resized since the last screen is
// cleared first, blank lines cover the lines the previous screen wrote below
// the rows, the footer begins with ESC o, and *shownRows becomes the number
// of rows and blank lines written.
void DISPLAYPROCS(int16_t *shownRows = nullptr);
