/*
 * Pure text conversions: each function walks its argument once and falls back to a fixed result
 * when nothing usable is found.
 */
#include "platform/host/host_node.h"

#include <cctype>

namespace platform::host {

std::string nodeNameOf(std::string_view hostName) {
    constexpr size_t MAX_LETTERS = 7;
    std::string name = "\\";
    for (const char c : hostName) {
        // The backslash counts in the size, so 8 means seven letters are taken.
        if (c == '.' || name.size() > MAX_LETTERS) break;
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) && byte < 0x80) name += static_cast<char>(std::toupper(byte));
    }
    return name.size() > 1 ? name : "\\LINUX";
}

uint16_t osVersionOf(std::string_view release) {
    size_t at = 0;
    auto number = [&] {
        unsigned value = 0;
        while (at < release.size() && release[at] >= '0' && release[at] <= '9') {
            // Growth stops at 9999 at most, so nothing overflows, yet further digits are still
            // skipped to reach the '.'.
            if (value < 1000) value = value * 10 + static_cast<unsigned>(release[at] - '0');
            ++at;
        }
        return value;
    };
    const unsigned major = number();
    unsigned minor = 0;
    if (at < release.size() && release[at] == '.') {
        ++at;
        minor = number();
    }
    // Major 6 gives 'F' (70), stored as 80; major 0 counts as 1.
    const unsigned letter = 'A' + (major < 1 ? 0 : major > 26 ? 25 : major - 1);
    const unsigned shown = minor > 99 ? 99 : minor;
    return static_cast<uint16_t>(((letter + 10) << 8) | shown);
}

}  // namespace platform::host
