// Numbers as text and back.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

// Writes value in the given base. Without width: as many digits as needed
// (a '-' first when negative). With width: exactly width characters, right
// aligned, leading zeros; with flags 1 leading blanks instead (a zero shows
// one '0'). Returns the number of characters written.
int16_t DNUMOUT(char *buffer, int32_t value, int16_t base, Optional<int16_t> width = {},
                Optional<int16_t> flags = {});

// Reads an optionally signed number in the given base from text, which must
// end with a NUL or a character that cannot belong to the number. *status is
// 0 when a number was read, nonzero for no digit or a value beyond 32 bits.
// Returns the address of the first character not used.
const char *DNUMIN(const char *text, int32_t &value, int16_t base, int16_t *status = nullptr,
                   Optional<int16_t> flags = {});
