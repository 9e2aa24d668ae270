// The help text: what Mirador sorts by, its command forms, and examples.
#pragma once

// Writes the 37 help lines to the OUT file.
void PRINTHELP();
