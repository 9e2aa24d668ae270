#include "output/keyword_hint.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace {

// Beyond this a word is no typo of any keyword (the longest has 9 letters).
constexpr size_t LONGEST_TYPO = 16;

// The edits (a letter added, left out, changed, or two neighbours swapped)
// that make a into b, regardless of case. Both at most LONGEST_TYPO long.
size_t editsBetween(std::string_view a, std::string_view b) {
    std::array<std::array<size_t, LONGEST_TYPO + 1>, LONGEST_TYPO + 1> d{};
    auto same = [](char x, char y) {
        return std::toupper(static_cast<unsigned char>(x)) ==
               std::toupper(static_cast<unsigned char>(y));
    };
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Near enough to have been meant: one edit in a short keyword, two in one
// of six letters or more. "CPU" is no typo of CPUBUSY, nor "FOO" of any.
bool nearEnough(size_t edits, std::string_view keyword) {
    return edits > 0 && edits <= 2 && edits * 3 <= keyword.size();
}

char *append(char *out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

}  // namespace

int16_t keywordHint(std::string_view word, std::span<const std::string_view> keywords, char *out) {
    if (word.empty() || word.size() > LONGEST_TYPO) return 0;
    std::string_view nearest;
    size_t fewest = LONGEST_TYPO + 1;
    for (const std::string_view keyword : keywords) {
        if (keyword.size() > LONGEST_TYPO) continue;
        const size_t edits = editsBetween(word, keyword);
        if (nearEnough(edits, keyword) && edits < fewest) {
            nearest = keyword;
            fewest = edits;
        }
    }
    if (nearest.empty()) return 0;
    static_assert(LONGEST_TYPO + 80 <= KEYWORD_HINT_MOST);
    // The word as typed, every byte a terminal could take as a control
    // shown as '?'.
    char *end = append(out, "mirador: '");
    for (const char c : word) *end++ = c >= 0x20 && c < 0x7f ? c : '?';
    end = append(end, "' is no keyword; did you mean ");
    end = append(end, nearest);
    end = append(end, "? (mirador -help lists them)");
    return static_cast<int16_t>(end - out);
}
