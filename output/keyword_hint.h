// After a command the program could not take, a hint for the one who typed
// it: the word that is no keyword, and the keyword it is nearest to, when
// one is near enough to have been meant ("cpubsy": CPUBUSY).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The most bytes a hint takes.
inline constexpr int16_t KEYWORD_HINT_MOST = 160;

// "mirador: 'cpubsy' is no keyword; did you mean CPUBUSY? (mirador -help
// lists them)" into out (KEYWORD_HINT_MOST bytes of room). Returns the
// length, 0 when no keyword is near word: then there is no hint.
int16_t keywordHint(std::string_view word, std::span<const std::string_view> keywords, char *out);
