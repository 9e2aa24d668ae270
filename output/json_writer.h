// A strict JSON encoder that builds one JSON text in a fixed buffer and
// hands it on in parts: whenever the buffer is full its bytes go to the
// sink, and finish() sends the rest as the last part. A text of any length
// therefore needs no more memory than the buffer, and nothing is allocated.
//
// The caller writes a well-formed text: keys inside objects only, every
// container closed, at most 16 of them open at once.
//
// Strings come out as valid UTF-8: a valid sequence is kept, every byte that
// does not begin one is replaced by U+FFFD, and every control character
// (U+0000 to U+001F, U+007F to U+009F) and the line separators U+2028 and
// U+2029 are escaped, so that the text is always one line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class JsonWriter {
public:
    // Receives count bytes of the text; last is set on the final part.
    using Sink = void (*)(void *context, const char *bytes, int16_t count, bool last);

    // The buffer must hold at least MIN_CAPACITY bytes.
    static constexpr int16_t MIN_CAPACITY = 16;
    JsonWriter(char *buffer, int16_t capacity, Sink sink, void *context);

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();
    // The name of the next member of the current object.
    void key(std::string_view name);

    void string(const char *bytes, size_t length);
    void string(std::string_view text) { string(text.data(), text.size()); }
    void integer(int64_t value);
    // value / 100 with exactly two decimals: 1234 is 12.34, -5 is -0.05.
    void hundredths(int64_t value);
    void null();
    // A value that the caller has made valid JSON itself (digits, or a
    // string of characters that need no escape, with its quotes).
    void verbatim(std::string_view text);

    // Sends what is left as the last part, and begins a new text.
    void finish();

private:
    static constexpr int MAX_DEPTH = 16;

    void beforeValue();
    void put(char byte) {
        if (used_ == capacity_) flushPart();
        buffer_[used_++] = byte;
    }
    void put(const char *bytes, size_t count);
    void putEscapedUnit(uint32_t unit);  // \uXXXX
    void flushPart();

    char *buffer_;
    int16_t capacity_;
    int16_t used_ = 0;
    Sink sink_;
    void *context_;
    int depth_ = 0;
    bool hasMember_[MAX_DEPTH] = {};  // per open container: a value was written
    bool afterKey_ = false;
};
