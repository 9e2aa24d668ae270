// The banner: two lines naming the product, the local node and the
// operating-system version.
#pragma once

#include <cstdint>

// Writes the banner to the OUT file.
void PRINTBANNER();

// The same banner under the program's version stamp: product number and
// release, program name and version, date. Nothing calls it; it carries the
// stamp among the program's procedure names.
void T4260G06_MIRADOR103_14AUG2001();

// Fills requestedLength bytes of destination with blanks and puts the first
// min(requestedLength, 45) bytes of the product name at its start; that
// count goes to *length when it is given. Used by PRINTBANNER only; declared
// here for its tests.
void GETPRODUCTNAME(char *destination, int16_t requestedLength, int16_t *length = nullptr);
