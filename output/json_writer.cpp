/*
 * Encodes JSON straight into the caller's buffer and passes it to the sink whenever another byte
 * no longer fits. Every value goes through beforeValue, which decides from the open container and
 * a pending key whether a comma is due, so callers never write separators. All text passes through
 * the two put functions, which alone fill the buffer.
 */
#include "output/json_writer.h"

#include "lib/decimal_digits.h"
#include "lib/utf8.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr uint32_t REPLACEMENT = 0xFFFD;

bool escapedCodePoint(uint32_t codePoint) {
    return (codePoint >= 0x7F && codePoint <= 0x9F) || codePoint == 0x2028 ||
           codePoint == 0x2029;
}

}  // namespace

// A smaller capacity is raised to MIN_CAPACITY, so the buffer must really have that many bytes.
JsonWriter::JsonWriter(char *buffer, int16_t capacity, Sink sink, void *context)
    : buffer_(buffer), capacity_(capacity < MIN_CAPACITY ? MIN_CAPACITY : capacity), sink_(sink),
      context_(context) {}

void JsonWriter::flushPart() {
    if (used_ > 0) sink_(context_, buffer_, used_, false);
    used_ = 0;
}

void JsonWriter::put(const char *bytes, size_t count) {
    while (count > 0) {
        // A full buffer is flushed only when more bytes follow, so a text that exactly fills it is
        // still there for finish to send as the last part.
        if (used_ == capacity_) flushPart();
        const size_t room = static_cast<size_t>(capacity_ - used_);
        const size_t now = count < room ? count : room;
        std::memcpy(buffer_ + used_, bytes, now);
        used_ = static_cast<int16_t>(used_ + now);
        bytes += now;
        count -= now;
    }
}

void JsonWriter::finish() {
    // Called even when no bytes are left, because the sink learns the end of the text only from
    // the last flag.
    sink_(context_, buffer_, used_, true);
    used_ = 0;
    depth_ = 0;
    afterKey_ = false;
}

void JsonWriter::beforeValue() {
    // The comma, if any, was written before the key, so the value after it adds none and leaves
    // hasMember_ alone.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (depth_ > 0 && depth_ <= MAX_DEPTH) {
        if (hasMember_[depth_ - 1]) put(',');
        hasMember_[depth_ - 1] = true;
    }
}

void JsonWriter::beginObject() {
    beforeValue();
    put('{');
    if (depth_ < MAX_DEPTH) hasMember_[depth_] = false;
    ++depth_;
}

void JsonWriter::endObject() {
    put('}');
    --depth_;
}

void JsonWriter::beginArray() {
    beforeValue();
    put('[');
    if (depth_ < MAX_DEPTH) hasMember_[depth_] = false;
    ++depth_;
}

void JsonWriter::endArray() {
    put(']');
    --depth_;
}

void JsonWriter::key(std::string_view name) {
    // The name is written as an ordinary string, which puts the comma before a second member;
    // afterKey_ may be set only afterwards, or the name itself would use it up.
    string(name);
    put(':');
    afterKey_ = true;
}

void JsonWriter::putEscapedUnit(uint32_t unit) {
    const char escape[6] = {'\\',
                            'u',
                            HEX_DIGITS[(unit >> 12) & 0xF],
                            HEX_DIGITS[(unit >> 8) & 0xF],
                            HEX_DIGITS[(unit >> 4) & 0xF],
                            HEX_DIGITS[unit & 0xF]};
    put(escape, sizeof escape);
}

void JsonWriter::string(const char *text, size_t length) {
    beforeValue();
    put('"');
    const auto *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t plainFrom = 0;  // bytes that need no escape go out in one copy
    auto flushPlain = [&](size_t upTo) {
        put(text + plainFrom, upTo - plainFrom);
    };
    for (size_t i = 0; i < length;) {
        const unsigned char byte = bytes[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
            ++i;
            continue;
        }
        // Plain bytes still waiting must go out before the escape to keep the order.
        flushPlain(i);
        if (byte < 0x80) {
            switch (byte) {
                case '"': put("\\\"", 2); break;
                case '\\': put("\\\\", 2); break;
                case '\b': put("\\b", 2); break;
                case '\f': put("\\f", 2); break;
                case '\n': put("\\n", 2); break;
                case '\r': put("\\r", 2); break;
                case '\t': put("\\t", 2); break;
                default: putEscapedUnit(byte); break;
            }
            ++i;
        } else {
            uint32_t codePoint = 0;
            const int sequence = validUtf8Sequence(bytes + i, length - i, codePoint);
            if (sequence == 0) {
                putEscapedUnit(REPLACEMENT);
                ++i;
            } else {
                if (escapedCodePoint(codePoint))
                    putEscapedUnit(codePoint);
                else
                    put(text + i, static_cast<size_t>(sequence));
                i += static_cast<size_t>(sequence);
            }
        }
        plainFrom = i;
    }
    flushPlain(length);
    put('"');
}

void JsonWriter::integer(int64_t value) {
    beforeValue();
    // The sign goes out separately because decimalDigits takes an unsigned value; magnitude also
    // covers the most negative number.
    if (value < 0) put('-');
    char digits[20];
    put(digits, static_cast<size_t>(decimalDigits(magnitude(value), digits)));
}

void JsonWriter::hundredths(int64_t value) {
    beforeValue();
    // The sign cannot come from the whole part, which may be zero: -7 gives 7 / 100 = 0 and 7 %
    // 100 = 7, hence -0.07.
    if (value < 0) put('-');
    const uint64_t whole = magnitude(value);
    char digits[20];
    put(digits, static_cast<size_t>(decimalDigits(whole / 100, digits)));
    const auto fraction = static_cast<int>(whole % 100);
    const char decimals[3] = {'.', static_cast<char>('0' + fraction / 10),
                              static_cast<char>('0' + fraction % 10)};
    put(decimals, sizeof decimals);
}

void JsonWriter::null() {
    beforeValue();
    put("null", 4);
}

void JsonWriter::verbatim(std::string_view text) {
    beforeValue();
    put(text.data(), text.size());
}
