// The run's filter of the reports' rows.
#pragma once

#include <cstdint>

// What the command that started the process selects the rows of its reports
// by. A report shows the row of a process that matches, for every kind the
// filter has values of, one of its values; a run without a filter shows
// every row.
enum : int16_t {
    FILTER_AS_GIVEN = 0,  // the whole filter as the command wrote it, for a report to say
    FILTER_USER = 1,      // the owner's name that attribute 5 gives a user's processes
    FILTER_PIN = 2,       // a PIN, in decimal
    // A pattern of the process name (after its node) or of the last name of
    // the program file, as a shell matches a file name ('*', '?', "[a-z]").
    FILTER_NAME = 3,
    FILTER_CGROUP = 4,    // a control group's name: that group and the groups below it
};

// The most bytes of the FILTER_AS_GIVEN text; a longer filter ends in "...".
inline constexpr int16_t FILTER_TEXT_MAX = 400;

// Value number index (from 0) of what the run's filter selects by kind. At
// most maxLength bytes are placed (value may be null when maxLength is 0)
// and length is the value's whole length. Returns 0, FERR_BOUNDS when the
// value was cut, or FERR_NO_SUCH_FILE when the filter has no such value.
int16_t REPORTFILTER_(int16_t kind, int32_t index, char *value, int16_t maxLength,
                      int16_t &length);
