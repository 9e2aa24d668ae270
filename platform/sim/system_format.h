// The format that system files and recordings share: the limits of its
// values, the bytes a word may carry, and the forms of its times and
// numbers as they are written. The simulated system's parser reads by these
// limits, and the recorders write by them, so that whatever is written
// reads back.
#pragma once

#include "platform/common/calendar.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::sim {

// What a system file may hold: a file that asks for more is refused, and
// reading it stops one byte past the size, whatever the file is.
inline constexpr size_t MAX_SYSTEM_FILE_BYTES = 16 * 1024 * 1024;
// The most bytes one process statement takes: its three names, its group,
// and its numbers and keywords.
inline constexpr size_t MAX_PROCESS_STATEMENT_BYTES = 3 * 36 + 1024 + 512;
// A file of a node that declares a capacity may hold a statement for every
// process the node can hold (a recording of such a node does), so its bound
// follows the capacity; it is never below MAX_SYSTEM_FILE_BYTES.
inline constexpr size_t systemFileBytesMost(int64_t capacity) {
    const size_t most = static_cast<size_t>(capacity > 0 ? capacity : 0) * MAX_PROCESS_STATEMENT_BYTES + 65536;
    return most > MAX_SYSTEM_FILE_BYTES ? most : MAX_SYSTEM_FILE_BYTES;
}
inline constexpr size_t MAX_SYSTEM_LINE_BYTES = 65536;
inline constexpr int64_t MAX_SYSTEM_FILE_PROCESSES = 1'000'000;

// Processors of a node whose file does not say, and the most a file may give.
inline constexpr int DEFAULT_PROCESSORS = 16;
inline constexpr int MOST_PROCESSORS = 1000;
inline constexpr int32_t MAX_PIN = 4'194'304;
// The processes one `processes` statement may make.
inline constexpr int64_t MOST_PROCESSES_A_STATEMENT = 100'000;
inline constexpr int16_t MAX_PRIORITY = 255;
// Seconds (cputime, from, until, break, interval) have at most 9 whole
// digits and 6 decimals.
inline constexpr int64_t MAX_WHOLE_SECONDS = 999'999'999;
inline constexpr int64_t MAX_SECONDS_MICROS = MAX_WHOLE_SECONDS * MICROS_PER_SECOND + 999'999;
// busy: a percent of one processor with 4 decimals.
inline constexpr int64_t MAX_BUSY_PERCENT = 100'000;
inline constexpr int64_t MAX_BUSY = MAX_BUSY_PERCENT * 10'000;
inline constexpr int MAX_OFFSET_MINUTES = 23 * 60 + 59;
inline constexpr int64_t FIRST_DATE = julianFromCivil(1, 1, 1, 0, 0, 0);
inline constexpr int64_t LAST_DATE = julianFromCivil(9999, 12, 31, 23, 59, 59, 999'999);

// A byte that a word carries as it is: printable ASCII but the double
// quote, which the format has no escape for.
inline bool carried(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code >= 0x20 && code < 0x7f && c != '"';
}

// The decimal digits of value, at least width of them (zeros before).
char *zeroFilled(char *out, int64_t value, int width);
void zeroFilled(std::string &out, int64_t value, int width);

// Room for any of the forms below.
inline constexpr size_t FORMATTED_BYTES = 32;

// "YYYY-MM-DD hh:mm:ss" of a Julian timestamp (held within FIRST_DATE ..
// LAST_DATE), with ".ffffff" when withFraction and the microseconds are not
// 0. Each returns the bytes it wrote to out.
size_t formatCivilTime(char *out, int64_t julian, bool withFraction);
// "+hh:mm" or "-hh:mm", held within MAX_OFFSET_MINUTES.
size_t formatOffset(char *out, int64_t micros);
// value / 10^decimals, with no trailing zeros after the point.
size_t formatDecimal(char *out, int64_t value, int decimals);
// The decimal digits of value, with a '-' before them when it is negative.
inline size_t formatInteger(char *out, int64_t value) {
    return static_cast<size_t>(std::to_chars(out, out + FORMATTED_BYTES, value).ptr - out);
}

}  // namespace platform::sim
