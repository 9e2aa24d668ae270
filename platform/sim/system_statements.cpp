/*
 * Scans text line by line for the node's capacity, looking at the first word of each line and
 * stopping at the first line that settles the answer.
 */
#include "platform/sim/system_statements.h"

#include "platform/sim/sim_words.h"

#include <charconv>

namespace platform::sim {

int64_t declaredCapacity(std::string_view text) {
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a newline the rest is taken whole, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::string_view keyword = wordAt(line, 0);
        if (keyword == keywordOf(Statement::process) || keyword == keywordOf(Statement::processes) ||
            keyword == keywordOf(Statement::result))
            return 0;
        if (keyword != keywordOf(Statement::capacity)) continue;
        int64_t count = 0;
        const std::string_view value = wordAt(line, 1);
        const auto [at, fault] = std::from_chars(value.data(), value.data() + value.size(), count);
        // The number must fill its word: 500 counts, 500x gives 0.
        return fault == std::errc{} && at == value.data() + value.size() ? count : 0;
    }
    return 0;
}

}  // namespace platform::sim
