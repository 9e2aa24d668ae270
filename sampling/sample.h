// One snapshot of every process of the local system.
#pragma once

// Refills the sample table with every process of the node's processors, in
// the order in which the platform returns them, and sets sampleCount. A
// pass that finds more than maxProcesses processes (the node's capacity)
// stops the program with the termination text "Number of 9000 processes
// exceeded", which names the capacity.
void SAMPLE();
