/*
 * Gathers characters through put() in the buffer, which goes to the sink as a part whenever it is
 * full and as the line's last part at endLine(). Bytes still held reach the sink only that way, as
 * no destructor sends them.
 */
#include "output/html_writer.h"

#include "lib/utf8.h"

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";  // U+FFFD

std::string_view referenceFor(char c) {
    switch (c) {
    case '&': return "&amp;";
    case '<': return "&lt;";
    case '>': return "&gt;";
    case '"': return "&quot;";
    case '\'': return "&#39;";
    default: return {};
    }
}

}  // namespace

HtmlWriter &HtmlWriter::raw(std::string_view markup) {
    for (const char c : markup) put(c);
    return *this;
}

HtmlWriter &HtmlWriter::text(std::string_view bytes) {
    const auto *at = reinterpret_cast<const unsigned char *>(bytes.data());
    size_t left = bytes.size();
    while (left > 0) {
        uint32_t codePoint = 0;
        const int length = validUtf8Sequence(at, left, codePoint);
        // Length 0 means that no valid sequence begins here. Only one byte is skipped, so a broken
        // sequence can give several U+FFFD; tabs and newlines are replaced as well.
        if (length == 0 || codePoint < 0x20 || codePoint == 0x7F) {
            raw(REPLACEMENT);
            ++at;
            --left;
            continue;
        }
        const std::string_view reference = referenceFor(static_cast<char>(*at));
        if (length == 1 && !reference.empty())
            raw(reference);
        else
            for (int i = 0; i < length; ++i) put(static_cast<char>(at[i]));
        at += length;
        left -= static_cast<size_t>(length);
    }
    return *this;
}

HtmlWriter &HtmlWriter::integer(int64_t value) {
    char digits[24];
    int count = 0;
    // Negated as unsigned, because the lowest int64_t has no positive counterpart.
    uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    // Runs at least once, so that zero gives one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) put('-');
    while (count > 0) put(digits[--count]);
    return *this;
}

HtmlWriter &HtmlWriter::fixed(int64_t scaled, int decimals) {
    int64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    // The sign goes out first, since the whole part may be zero: (-5, 2) is -0.05.
    if (scaled < 0) {
        put('-');
        scaled = -scaled;
    }
    integer(scaled / unit);
    if (decimals == 0) return *this;
    put('.');
    int64_t rest = scaled % unit;
    // Digit by digit, to keep leading zeros: for (1205, 2) rest is 5, giving 0 and then 5.
    for (int64_t digit = unit / 10; digit > 0; digit /= 10) {
        put(static_cast<char>('0' + rest / digit));
        rest %= digit;
    }
    return *this;
}

void HtmlWriter::endLine() { flush(true); }

void HtmlWriter::flush(bool last) {
    sink_(buffer_, static_cast<int16_t>(used_), last);
    // The line's end counts as one byte.
    written_ += static_cast<int64_t>(used_) + (last ? 1 : 0);
    used_ = 0;
}
