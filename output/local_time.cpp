/*
 * Splits the converted time into fields, dropping those below the second, and cuts the offset to
 * whole minutes.
 */
#include "output/local_time.h"

#include "platform/procedures.h"

namespace {
constexpr int64_t MICROS_PER_MINUTE = 60'000'000;
}

LocalTime localTimeOf(int64_t gmt) {
    const int64_t local = CONVERTTIMESTAMP(gmt);
    int16_t fields[8] = {};
    INTERPRETTIMESTAMP(local, fields);
    return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5],
            (local - gmt) / MICROS_PER_MINUTE};
}
