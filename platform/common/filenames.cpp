// Pieces of file and process names.
//
// A name that begins with a backslash carries its node: "\NODE.rest". The
// node is level -1, and the pieces after it, separated by dots, are levels
// 0, 1, 2 ... A name without a node (a host path, a command name, "$KRN1")
// is one piece, level 0, whatever dots it holds: its dots are no levels of
// this system's names. On a system whose names carry no node (the host) a
// backslash is a name's own first character, and every name is one piece.
#include "platform/procedures.h"
#include "platform/system.h"

#include <cstring>
#include <string_view>

namespace {

constexpr int16_t NODE_LEVEL = -1;
constexpr int16_t AND_TO_THE_RIGHT = 1;  // options: the piece and all after it

// The piece of name at level, and with wholeRest everything after it too.
// Empty when the name has no such piece.
std::string_view pieceAt(std::string_view name, int16_t level, bool wholeRest) {
    if (name.empty() || level < NODE_LEVEL) return {};
    const bool withNode = name.front() == '\\' &&
                          (!platform::systemInstalled() || platform::activeSystem().namesHaveNodes());
    if (!withNode) {
        if (level != 0) return {};
        return name;
    }
    size_t begin = 0;
    for (int16_t current = NODE_LEVEL; current < level; ++current) {
        const size_t dot = name.find('.', begin);
        if (dot == std::string_view::npos) return {};
        begin = dot + 1;
    }
    const std::string_view rest = name.substr(begin);
    if (wholeRest) return rest;
    return rest.substr(0, rest.find('.'));
}

}  // namespace

// subpart has no effect: a piece is always given whole (up to maxLength).
int16_t FILENAME_DECOMPOSE_(const char *name, int16_t length, char *piece, int16_t maxLength,
                            int16_t &pieceLength, int16_t level, Optional<int16_t> options,
                            Optional<int16_t>) {
    pieceLength = 0;
    if (name == nullptr || length <= 0) return FERR_ILLEGAL_NAME;
    const bool wholeRest = (options.value_or(0) & AND_TO_THE_RIGHT) != 0;
    const std::string_view found =
        pieceAt(std::string_view(name, static_cast<size_t>(length)), level, wholeRest);
    if (found.empty()) return FERR_ILLEGAL_NAME;
    if (piece == nullptr || maxLength <= 0) return FERR_BOUNDS;

    const size_t room = static_cast<size_t>(maxLength);
    const size_t placed = found.size() < room ? found.size() : room;
    std::memcpy(piece, found.data(), placed);
    pieceLength = static_cast<int16_t>(placed);
    // The first characters are placed even when the piece is longer than
    // the room for it; the result says that it was cut.
    return placed == found.size() ? FERR_OK : FERR_BOUNDS;
}
