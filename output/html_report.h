// The process report as one self-contained HTML page (no script, and no
// font, style or picture from elsewhere, so that it opens offline, from a
// mail attachment): for a cycle, a stacked chart of busy over time by
// process and one by control group, and under them the range's figures as
// a table; for a listing or a measurement, its table alone.
#pragma once

// A one-shot report: the page of the process list as it stands. One
// interval of a cycle (cycleReport): kept for the page; in a live run the
// page (of the last hour) replaces the named OUT file whole at every
// interval, as a metrics exposition does.
void DISPLAYHTML(bool cycleReport);

// The end of a cycle: the page of every interval kept.
void CLOSEHTML();
