/*
 * Makes text fit for a message: bytes outside 0x20 to 0x7e become '?', and the message forms also
 * shorten long text. Quoted text loses its end, a file name its middle. The Into functions fill
 * the caller's buffer and return the length, with no terminating zero; quotedForMessage and
 * fileNameForMessage wrap them for callers that want a string.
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

namespace {

// The start a cut name keeps: its first folders, up to this many bytes.
constexpr size_t FILE_NAME_HEAD_MOST = 16;
constexpr std::string_view CUT = "...";

size_t printableInto(std::string_view text, char *out) {
    for (size_t i = 0; i < text.size(); ++i)
        out[i] = text[i] < 0x20 || text[i] > 0x7e ? '?' : text[i];  // char may be signed
    return text.size();
}

}  // namespace

size_t fileNameForMessageInto(std::string_view name, char *out) {
    if (name.size() <= FILE_NAME_MESSAGE_MOST) return printableInto(name, out);
    std::string_view head = name.substr(0, FILE_NAME_HEAD_MOST);
    // Cuts the head back to whole folders: of /var/log/mirador/x the first 16 bytes are
    // /var/log/mirador, so the head becomes /var/log/. Without a slash all 16 bytes stay.
    if (const size_t slash = head.rfind('/'); slash != std::string_view::npos)
        head = head.substr(0, slash + 1);
    // The tail gets what the head and the dots leave, so the result never exceeds
    // FILE_NAME_MESSAGE_MOST.
    std::string_view tail = name.substr(name.size() - (FILE_NAME_MESSAGE_MOST - head.size() - CUT.size()));
    // Starts the tail at a folder boundary; a last component too long for it shows no slash here
    // and keeps just its end.
    if (const size_t slash = tail.find('/'); slash != std::string_view::npos) tail = tail.substr(slash);
    size_t length = printableInto(head, out);
    length += printableInto(CUT, out + length);
    return length + printableInto(tail, out + length);
}

std::string fileNameForMessage(std::string_view name) {
    char shown[FILE_NAME_MESSAGE_MOST];
    return std::string(shown, fileNameForMessageInto(name, shown));
}

}  // namespace platform
