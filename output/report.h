// The process report: a header, the column headings, one row per process
// shown and a footer with the counts.
#pragma once

#include <cstdint>

// Writes the process list, as merged and sorted, to the OUT file. The
// layout follows cycleTime: 0 gives start times, otherwise busy rates and
// priorities. Without shownRows every selected row is written (the plain
// form); with it (the terminal form) at most 21 rows are written, blank
// lines cover the lines the previous screen wrote below them, the footer
// begins with ESC o, and *shownRows becomes the number of rows and blank
// lines written.
void DISPLAYPROCS(int16_t *shownRows = nullptr);
