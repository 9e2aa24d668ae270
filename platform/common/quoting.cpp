/*
 * Replaces bytes outside printable ASCII with '?'. The string-returning quotations are built on
 * quoteForMessageInto, which writes only to the caller's buffer.
 */
#include "platform/common/quoting.h"

namespace platform {

std::string printableText(std::string_view text) {
    std::string shown(text);
    for (char &c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';  // char may be signed: high bytes are below 0
    return shown;
}

size_t quoteForMessageInto(std::string_view text, char *out) {
    // 40 bytes pass whole; 41 give 40 and three dots, 43 in all, which fills QUOTED_MESSAGE_MOST
    // exactly.
    const bool cut = text.size() > QUOTED_BYTES_MOST;
    size_t length = 0;
    for (char c : text.substr(0, QUOTED_BYTES_MOST))
        out[length++] = c < 0x20 || c > 0x7e ? '?' : c;  // char may be signed
    if (cut)
        for (int dot = 0; dot < 3; ++dot) out[length++] = '.';
    return length;
}

std::string quotedForMessage(std::string_view text) {
    char quoted[QUOTED_MESSAGE_MOST];
    return std::string(quoted, quoteForMessageInto(text, quoted));
}

std::string quoted(std::string_view text) { return "'" + quotedForMessage(text) + "'"; }

}  // namespace platform
