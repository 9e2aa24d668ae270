// The text of an HTML page, built in a fixed buffer and handed to a sink in
// parts, as one line of any length at a time.
//
// Text from outside (a process's name, its program, its owner, its control
// group) goes through text(): the characters that HTML gives a meaning (&,
// <, >, " and ') are written as references, and a byte that begins no valid
// UTF-8 character, or a control character, as U+FFFD, so that no name can
// end an element, an attribute or the page, and every page is valid UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class HtmlWriter {
public:
    // Takes count bytes of the current line; last ends the line.
    using Sink = void (*)(const char *bytes, int16_t count, bool last);

    explicit HtmlWriter(Sink sink) : sink_(sink) {}

    // Markup, as it stands.
    HtmlWriter &raw(std::string_view markup);
    // Text from outside, escaped.
    HtmlWriter &text(std::string_view bytes);
    HtmlWriter &integer(int64_t value);
    // scaled / 10^decimals with exactly that many decimals: (1234, 2) is 12.34.
    HtmlWriter &fixed(int64_t scaled, int decimals);
    // Ends the line.
    void endLine();

    // Bytes handed to the sink since the writer was made.
    int64_t written() const { return written_ + static_cast<int64_t>(used_); }

private:
    static constexpr size_t CAPACITY = 8192;

    void put(char c) {
        if (used_ == CAPACITY) flush(false);
        buffer_[used_++] = c;
    }
    void flush(bool last);

    Sink sink_;
    char buffer_[CAPACITY];
    size_t used_ = 0;
    int64_t written_ = 0;
};
