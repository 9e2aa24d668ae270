// The process report for a metrics system: each report is one OpenMetrics
// text exposition, with a bounded number of series whatever the number of
// processes.
#pragma once

// Writes the process list, as merged and sorted, to the OUT file as one
// exposition, which replaces a named disk file whole. The node's families
// count every process; the per-process families hold only the first rows
// of the report (as many as REPORTFORMAT_ tells); the per-user and
// per-control-group families sum every process. A cycle report (one
// interval of a cycle run) ranks the processes whose busy is above 0.
void DISPLAYMETRICS(bool cycleReport);
