// The startup message, of any bytes and any length, as the platform hands it
// to GETSTARTUP, and the tokenizer with isolating and separating characters.
//
// Input: the message itself. For the tokenizer's own run, byte 0 gives the
// sizes of the two character sets (low and high nibble, each modulo 5), the
// sets follow, and the rest is the text.
#include "fuzz_targets.h"

#include "driver/startup.h"
#include "platform/system.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

constexpr int MAX_TEXT = PARSE_TEXT_BYTES - 1;  // the NUL needs the last byte

std::string_view bytesOf(const uint8_t *data, size_t size) {
    return {reinterpret_cast<const char *>(data), size};
}

bool inSet(char byte, std::string_view set) { return set.find(byte) != std::string_view::npos; }

// What the normalized text must be: each byte up to the first NUL, with a
// blank on each side of an isolating byte and a blank for a separator,
// stopping at the first piece that would not leave room for the NUL.
std::string normalized(std::string_view text, std::string_view isolating,
                       std::string_view separators) {
    std::string out;
    for (const char byte : text) {
        if (byte == '\0') break;
        const std::string piece = inSet(byte, isolating)    ? std::string{' ', byte, ' '}
                                  : inSet(byte, separators) ? std::string(1, ' ')
                                                            : std::string(1, byte);
        if (out.size() + piece.size() > MAX_TEXT) break;
        out += piece;
    }
    return out;
}

// The area holds exactly the expected text and its first 50 blank-separated
// tokens, the entry after the last one pointing at the NUL.
std::string checkArea(const ParseArea &area, const std::string &expected, const char *what) {
    const char *nul = static_cast<const char *>(std::memchr(area.text, '\0', sizeof area.text));
    if (nul == nullptr) return std::string(what) + ": the normalized text has no NUL";
    const std::string_view text(area.text, static_cast<size_t>(nul - area.text));
    if (text != expected) return std::string(what) + ": normalized text differs";

    int k = 0;
    for (size_t at = 0; k < MAX_TOKENS;) {
        while (at < text.size() && text[at] == ' ') ++at;
        if (at == text.size()) break;
        size_t end = at;
        while (end < text.size() && text[end] != ' ') ++end;
        const Token &entry = area.tokens[k];
        if (entry.address != area.text + at || entry.length != static_cast<int16_t>(end - at))
            return std::string(what) + ": token " + std::to_string(k + 1) + " is wrong";
        ++k;
        at = end;
    }
    if (k < MAX_TOKENS && (area.tokens[k].length != 0 || area.tokens[k].address != nul))
        return std::string(what) + ": the entry after the last token does not point at the NUL";
    for (int later = k + 1; later < MAX_TOKENS; ++later)
        if (area.tokens[later].length != 0)
            return std::string(what) + ": a token after the end has a length";
    return {};
}

// The parameter text of a message of length bytes: from byte 66 of the
// saved copy, which keeps at most STARTUP_MESSAGE_MAX bytes.
std::string parameterTextOf(std::string_view message, int16_t length) {
    const size_t reported = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t kept = std::min<size_t>({message.size(), reported, STARTUP_MESSAGE_MAX});
    if (kept <= STARTUP_PARAMETERS_AT) return {};
    return normalized(message.substr(STARTUP_PARAMETERS_AT, kept - STARTUP_PARAMETERS_AT), {}, {});
}

}  // namespace

std::string fuzzStartupMessage(const uint8_t *data, size_t size) {
    const std::string_view message = bytesOf(data, size);
    const auto length = static_cast<int16_t>(std::min<size_t>(size, INT16_MAX));

    // As the program receives it.
    platform::setStartupMessage(message.data(), length);
    INITIALIZER(GETSTARTUP);
    std::string fault = checkArea(parseArea, parameterTextOf(message, length), "INITIALIZER");
    if (!fault.empty()) return fault;
    if (std::memcmp(savedStartup, message.data(),
                    std::min<size_t>(message.size(), STARTUP_MESSAGE_MAX)) != 0)
        return "the saved startup message differs from the one delivered";

    // Straight to GETSTARTUP, with whatever length the caller reports.
    GETSTARTUP(message.data(), length);
    fault = checkArea(parseArea, parameterTextOf(message, length), "GETSTARTUP");
    if (!fault.empty()) return fault;

    // The tokenizer with character sets.
    if (size == 0) return {};
    const size_t isolatingSize = std::min<size_t>((data[0] & 0x0f) % 5, size - 1);
    const size_t separatorSize = std::min<size_t>((data[0] >> 4) % 5, size - 1 - isolatingSize);
    const std::string_view isolating = message.substr(1, isolatingSize);
    const std::string_view separators = message.substr(1 + isolatingSize, separatorSize);
    const std::string_view text = message.substr(1 + isolatingSize + separatorSize);
    // Exactly the text's bytes, so that a read past them is seen.
    const std::vector<char> owned(text.begin(), text.end());
    static ParseArea area;
    PARSER(owned.data(), static_cast<int16_t>(std::min<size_t>(owned.size(), INT16_MAX)), &area,
           isolating.data(), static_cast<int16_t>(isolating.size()), separators.data(),
           static_cast<int16_t>(separators.size()));
    return checkArea(area,
                     normalized(text.substr(0, std::min<size_t>(text.size(), INT16_MAX)),
                                isolating, separators),
                     "PARSER");
}
