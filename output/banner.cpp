/*
 * Writes the banner's two lines through the shared line buffer. The first is built from left to
 * right, each field moving linePtr past itself, and must go out before the notice, because
 * writeText starts again at the buffer's first byte.
 */
#include "output/banner.h"

#include "output/line_fields.h"
#include "output/product_name.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr int16_t BANNER_NAME_REQUEST = 80;
constexpr int16_t NODE_NAME_MAX = 10;
constexpr std::string_view RUNNING_TEXT = ", running NSK ";
constexpr int VERSION_LETTER_OFFSET = 10;
constexpr std::string_view NOTICE = "One line per process, by CPU busy, CPU time, name or age";
static_assert(NOTICE.size() == 56);

}  // namespace

void GETPRODUCTNAME(char *destination, int16_t requestedLength, int16_t *length) {
    using namespace product_name;
    // A negative request becomes zero, or memset would get a huge size.
    const int16_t requested = std::max<int16_t>(requestedLength, 0);
    std::memset(destination, ' ', static_cast<size_t>(requested));
    const int16_t produced = std::min<int16_t>(requested, BYTES);
    int first = FIRST_WALK.start;
    int second = SECOND_WALK.start;
    for (int16_t i = 0; i < produced; ++i) {
        // Each byte is the XOR of one entry from each table, and each index moves by its own
        // stride.
        destination[i] = static_cast<char>(FIRST_TABLE[first] ^ SECOND_TABLE[second]);
        first = advance(first, FIRST_WALK.stride);
        second = advance(second, SECOND_WALK.stride);
    }
    if (length != nullptr) *length = produced;
}

void PRINTBANNER() {
    int16_t length = 0;
    GETPRODUCTNAME(lineBuffer, BANNER_NAME_REQUEST, &length);
    lineBuffer[length] = ' ';
    linePtr = column(length + 1);

    // A failed lookup leaves no node name rather than a stale length.
    length = 0;
    NODENUMBER_TO_NODENAME_({}, linePtr, NODE_NAME_MAX, length);
    linePtr += length;
    appendText(RUNNING_TEXT);

    *linePtr++ = static_cast<char>((TOSVERSION() >> 8) - VERSION_LETTER_OFFSET);
    // Version 0x5601 gives L01: 0x56 - 10 is 'L', and 1 fills two digits.
    linePtr += DNUMOUT(linePtr, TOSVERSION() & 0xFF, DECIMAL, 2);
    writeLine();

    writeText(NOTICE);
}

void T4260G06_MIRADOR103_14AUG2001() { PRINTBANNER(); }
