// The support library: scanning NUL-ended text for a byte, and matching a
// whole string against a pattern with the wildcards '*' and '?' (and the
// shell's brackets and quoting).
#pragma once

#include "platform/procedures.h"

#include <cstdint>

// Returns the address of the first byte equal to sought, or of the NUL that
// ends the text. The NUL is tested first, so a scan for the NUL itself also
// reports the end. *endFlag, when given, is -1 when the scan stopped on the
// NUL and 0 otherwise. The text must end with a NUL.
const char *EXTSCANUNTIL(const char *text, char sought, int16_t *endFlag = nullptr);

// Returns the address of the first byte that differs from skipped, or of the
// NUL that ends the text; *endFlag as for EXTSCANUNTIL.
const char *EXTSCANWHILE(const char *text, char skipped, int16_t *endFlag = nullptr);

// The same scans over text the caller may change.
inline char *EXTSCANUNTIL(char *text, char sought, int16_t *endFlag = nullptr) {
    return const_cast<char *>(EXTSCANUNTIL(static_cast<const char *>(text), sought, endFlag));
}
inline char *EXTSCANWHILE(char *text, char skipped, int16_t *endFlag = nullptr) {
    return const_cast<char *>(EXTSCANWHILE(static_cast<const char *>(text), skipped, endFlag));
}

// Results of STRINGMATCH.
enum : int16_t {
    MATCH_FOUND = 2,
    MATCH_NONE = 0,
    MATCH_NO_STRING = -1,
    MATCH_NO_PATTERN = -2,
    MATCH_BAD_STRING_LENGTH = -3,
    MATCH_BAD_PATTERN_LENGTH = -4,
};

// Matches the whole string against the whole pattern: '*' stands for any run
// of bytes (the empty one included), '?' for exactly one byte; in the string
// they are ordinary bytes. ASCII letters match regardless of case unless
// exactCase is given and nonzero. The lengths are explicit; no NUL is sought.
// A null string or pattern is an absent one.
int16_t STRINGMATCH(const char *string, int16_t length, const char *pattern,
                    int16_t patternLength, Optional<int16_t> exactCase = {});

// Matches the whole string against the whole pattern as a shell matches a
// file name: '*' and '?' as above, a bracket expression for one byte of a
// set ("[abc]", a range "[a-z]", "[!abc]" or "[^abc]" for any byte not in
// it; a ']' first in the set is one of its bytes, and a '[' that no ']'
// closes is an ordinary byte), and '\' before a byte for that byte itself
// (one that ends the pattern matches nothing). Bytes are compared exactly.
// Results and parameters as STRINGMATCH's.
int16_t WILDCARDMATCH(const char *string, int16_t length, const char *pattern,
                      int16_t patternLength);

// Empty procedures that carry the library's version among its names.
void LIBVERSION();
void T4260G06_KVTLIB168_24JUL2001();
