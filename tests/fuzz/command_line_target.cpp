// The launcher's command line: any words, of any bytes but NUL (the input's
// NUL bytes separate them). A refusal is short and printable, whatever the
// words hold. Whatever is accepted must be usable: a system
// file and an OUT name that were asked for are not empty, and the parameter
// text is the words that are no options, in order, joined by single blanks;
// an unknown option is never taken for the parameter text.
#include "fuzz_targets.h"

#include "platform/common/command_line.h"

#include <algorithm>
#include <string_view>
#include <vector>

std::string fuzzCommandLine(const uint8_t *data, size_t size) {
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    std::vector<std::string_view> words;
    while (!rest.empty()) {
        const size_t end = rest.find('\0');
        words.push_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }

    const platform::CommandLine line = platform::readCommandLine(words);
    if (!line.error.empty()) {
        if (line.error.size() > 200) return "a refusal of " + std::to_string(line.error.size()) + " bytes";
        for (const char c : line.error)
            if (c < 0x20 || c > 0x7e) return "a refusal holds a byte that is not printable";
        return {};
    }
    if (line.backend == platform::Backend::simulated && line.systemFile.empty()) return "--system accepted without a file";
    if (line.outGiven && line.outName.empty()) return "an OUT option accepted without a name";
    if (line.backend == platform::Backend::host && !line.systemFile.empty()) return "a system file without --system";
    if (line.recordGiven && line.recordFile.empty()) return "--record accepted without a file";
    if (line.forceRecord && !line.recordGiven) return "--force accepted without --record";
    using platform::ReportFormat;
    const bool bounded = line.format == ReportFormat::openmetrics ||
                         line.format == ReportFormat::prometheus || line.format == ReportFormat::html;
    if (line.format != ReportFormat::text && line.format != ReportFormat::json && !bounded)
        return "a format that is none of text, json, openmetrics, prometheus and html";
    if (line.top < 0 || line.top > platform::MOST_TOP) return "--top beyond its range";
    if (line.topGiven && !bounded) return "--top accepted without a format it bounds";
    // A parameter text that starts with "--" was let through by "--" alone,
    // or began with empty words, which the joining leaves out.
    const bool endedByDashes =
        std::find(words.begin(), words.end(), std::string_view("--")) != words.end();
    const bool emptyWord =
        std::find(words.begin(), words.end(), std::string_view()) != words.end();
    if (line.parameterText.starts_with("--") && !endedByDashes && !emptyWord)
        return "an unknown option was taken for the parameter text";

    // The parameter text is some of the words, in order, joined by blanks:
    // reached[p] tells whether its first p bytes are such a join.
    const std::string &text = line.parameterText;
    std::vector<bool> reached(text.size() + 1, false);
    reached[0] = true;
    for (const std::string_view word : words) {
        // Backwards, so that a word extends only the joins made before it.
        for (size_t p = text.size() + 1; p-- > 0;) {
            if (!reached[p]) continue;
            if (p > 0 && (p >= text.size() || text[p] != ' ')) continue;
            const size_t at = p == 0 ? 0 : p + 1;  // a blank before every word but the first
            if (text.size() - at >= word.size() && text.compare(at, word.size(), word) == 0)
                reached[at + word.size()] = true;
        }
    }
    if (reached[text.size()]) return {};
    return "the parameter text is not the words that are no options, in order";
}
