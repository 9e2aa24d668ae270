// The process report for programs: each report is one JSON object on one
// line (JSON Lines), with every figure whole and nothing cut.
#pragma once

// Writes the process list, as merged and sorted, to the OUT file as one JSON
// line. The rows are those of the text report's plain form; a cycle report
// (one interval of a cycle run) lists every process whose busy is above 0,
// however many there are.
void DISPLAYJSON(bool cycleReport);
