#include "platform/common/quoting.h"

namespace platform {

std::string printableText(std::string_view text) {
    std::string shown(text);
    for (char &c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';  // char may be signed: high bytes are below 0
    return shown;
}

std::string quotedForMessage(std::string_view text) {
    if (text.size() <= QUOTED_BYTES_MOST) return printableText(text);
    return printableText(text.substr(0, QUOTED_BYTES_MOST)) + "...";
}

std::string quoted(std::string_view text) { return "'" + quotedForMessage(text) + "'"; }

}  // namespace platform
