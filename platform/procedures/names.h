// Names of files, processes and the node, and the system's version.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

// Internal (24-byte, fixed-field) file name to external form.
int16_t OLDFILENAME_TO_FILENAME_(const char *internalName, char *name, int16_t maxLength,
                                 int16_t &length);

// A piece of a file or process name. A name that begins with a backslash has
// a node piece, and level 0 is the piece after it; a name without a node is
// taken whole at level 0. Options 1 adds every piece to the right of the
// level. At most maxLength bytes are placed: the first ones of the piece.
int16_t FILENAME_DECOMPOSE_(const char *name, int16_t length, char *piece, int16_t maxLength,
                            int16_t &pieceLength, int16_t level,
                            Optional<int16_t> options = {}, Optional<int16_t> subpart = {});

// Name of the node (the local one when nodeNumber is empty): a backslash and
// up to seven letters or digits.
int16_t NODENUMBER_TO_NODENAME_(Optional<int32_t> nodeNumber, char *name, int16_t maxLength,
                                int16_t &length);

// Operating-system version: high byte = letter code + 10, low byte = number.
uint16_t TOSVERSION();
