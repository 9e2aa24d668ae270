// One snapshot of every process of the local system.
#pragma once

// Refills the sample table with every process of processors 0 to 15, in the
// order in which the platform returns them, and sets sampleCount. A pass
// that finds more than MAX_PROCESSES processes stops the program with the
// termination text "Number of 9000 processes exceeded".
void SAMPLE();
