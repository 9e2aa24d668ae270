// The sort of the process list into report order, by the comparisons of
// sampling/comparisons.h.
#pragma once

#include "sampling/comparisons.h"

// Puts records 0 .. listCount - 1 into the order of the first sort key whose
// flag is set (see SORT_KEYS in sampling/sort_keys.h for the precedence).
// Without a flag, or with fewer than two records, the list is left as the
// merge ordered it (by cpu, then pin).
void SORTPROCS();
