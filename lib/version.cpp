#include "lib/kvtlib.h"

// Both are empty: their names carry the library's product number and
// release, name and number, and date.
void LIBVERSION() {}
void T4260G06_KVTLIB168_24JUL2001() {}
