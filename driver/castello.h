#pragma once

// The program's main procedure. It never returns: every path ends the
// process.
void CASTELLO();
