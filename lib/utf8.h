// UTF-8 as the reports for programs check it: a text's bytes are taken one
// valid sequence at a time, and a byte that begins none is the writer's to
// replace.
#pragma once

#include <cstddef>
#include <cstdint>

// The valid UTF-8 sequence that begins at bytes[0]: its length (0 when the
// byte begins none) and its code point. Overlong forms, surrogates and code
// points above U+10FFFF are not valid.
inline int validUtf8Sequence(const unsigned char *bytes, size_t available, uint32_t &codePoint) {
    const unsigned char lead = bytes[0];
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    int length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (available < static_cast<size_t>(length)) return 0;
    if (bytes[1] < low || bytes[1] > high) return 0;
    for (int i = 1; i < length; ++i) {
        if (i > 1 && (bytes[i] & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (bytes[i] & 0x3F);
    }
    return length;
}
