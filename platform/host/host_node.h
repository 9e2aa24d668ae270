// The node name and operating-system version of this machine.
//
// Node name: a backslash and the host name up to its first '.', letters and
// digits only, upper case, at most 7 of them ("build-box.example" ->
// "\BUILDBO"); "\LINUX" when the host name has none.
// Version: from the kernel release "MAJOR.MINOR...": the letter is 'A' for
// major 1, 'B' for 2 and so on (at most 'Z'), the number the minor (at most
// 99): 6.1 -> F01. Returned as TOSVERSION does: (letter + 10) << 8 | number.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::host {

std::string nodeNameOf(std::string_view hostName);
uint16_t osVersionOf(std::string_view release);

}  // namespace platform::host
