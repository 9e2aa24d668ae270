// The product name is not kept as text: each byte is the exclusive-or of a
// byte of two tables, each walked from its own start by its own stride.
// The tables are built here, at compile time, from the plain text.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace product_name {

inline constexpr int BYTES = 45;
inline constexpr std::string_view PLAIN = "Mirador - process monitor for every processor";
static_assert(PLAIN.size() == BYTES);

using Table = std::array<uint8_t, BYTES>;

// Where the walk over a table starts and how far it moves after each byte.
// A stride without a common factor with 45 visits every byte once.
struct Walk {
    int start;
    int stride;
};
inline constexpr Walk FIRST_WALK{17, 7};
inline constexpr Walk SECOND_WALK{4, 19};

constexpr int advance(int position, int stride) {
    position += stride;
    return position >= BYTES ? position - BYTES : position;
}

// The second table: bytes of a small linear congruential sequence.
constexpr Table makeSecondTable() {
    Table table{};
    uint32_t state = 0x4D495241;
    for (uint8_t &byte : table) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<uint8_t>(state >> 16);
    }
    return table;
}

inline constexpr Table SECOND_TABLE = makeSecondTable();

// The first table: at the i-th position of its walk, the i-th name byte
// combined with the byte the second walk reaches at the same step.
constexpr Table makeFirstTable() {
    Table table{};
    int first = FIRST_WALK.start;
    int second = SECOND_WALK.start;
    for (int i = 0; i < BYTES; ++i) {
        table[first] = static_cast<uint8_t>(static_cast<uint8_t>(PLAIN[i]) ^ SECOND_TABLE[second]);
        first = advance(first, FIRST_WALK.stride);
        second = advance(second, SECOND_WALK.stride);
    }
    return table;
}

inline constexpr Table FIRST_TABLE = makeFirstTable();

constexpr bool decodesToPlain() {
    int first = FIRST_WALK.start;
    int second = SECOND_WALK.start;
    for (int i = 0; i < BYTES; ++i) {
        if ((FIRST_TABLE[first] ^ SECOND_TABLE[second]) != static_cast<uint8_t>(PLAIN[i]))
            return false;
        first = advance(first, FIRST_WALK.stride);
        second = advance(second, SECOND_WALK.stride);
    }
    return true;
}
static_assert(decodesToPlain(), "every byte of the first table is reached exactly once");

}  // namespace product_name
