// Plain scanning, no std::regex: GCC 12 warns falsely inside it under the
// sanitizers.
#include "include_directives.h"

#include <cctype>

namespace fs = std::filesystem;

namespace {

bool isIdentifierByte(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r'; }

// A backslash at the end of a line joins the next one to it, before
// anything else is read. The newlines it takes away are put back after the
// joined line, so that every later line keeps its number.
std::string joinContinuedLines(std::string_view source) {
    std::string joined;
    joined.reserve(source.size());
    int taken = 0;
    for (size_t at = 0; at < source.size(); ++at) {
        if (source[at] == '\\') {
            size_t next = at + 1;
            if (next < source.size() && source[next] == '\r') ++next;
            if (next < source.size() && source[next] == '\n') {
                ++taken;
                at = next;
                continue;
            }
        }
        joined += source[at];
        if (source[at] == '\n') {
            joined.append(static_cast<size_t>(taken), '\n');
            taken = 0;
        }
    }
    return joined;
}

// The identifier or number that ends at text's end (a literal's prefix).
std::string_view tokenBefore(const std::string &text) {
    size_t start = text.size();
    while (start > 0 && isIdentifierByte(text[start - 1])) --start;
    return std::string_view(text).substr(start);
}

// Copies a quoted literal that begins at text[at] (its opening quote) to
// out and returns the index behind it. A literal ends at its closing quote
// or, unclosed, at the line's end.
size_t copyQuoted(const std::string &text, size_t at, std::string &out) {
    const char quote = text[at];
    out += text[at++];
    while (at < text.size() && text[at] != '\n') {
        const char c = text[at++];
        out += c;
        if (c == '\\' && at < text.size() && text[at] != '\n') out += text[at++];
        else if (c == quote) break;
    }
    return at;
}

// A raw string R"delimiter(...)delimiter" from its opening quote: blanked
// (its newlines kept), since no directive stands inside it.
size_t blankRawString(const std::string &text, size_t at, std::string &out) {
    const size_t open = text.find('(', at);
    if (open == std::string::npos) return copyQuoted(text, at, out);
    const std::string closing = ")" + text.substr(at + 1, open - at - 1) + "\"";
    const size_t close = text.find(closing, open);
    const size_t end = close == std::string::npos ? text.size() : close + closing.size();
    for (size_t i = at; i < end; ++i) out += text[i] == '\n' ? '\n' : ' ';
    return end;
}

// Each comment becomes one blank, as the compiler takes it, with the
// newlines of a block comment put back after the line it ends in. Comment
// markers inside string and character literals are no comments.
std::string withoutComments(const std::string &text) {
    std::string out;
    out.reserve(text.size());
    int taken = 0;
    size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const char next = at + 1 < text.size() ? text[at + 1] : '\0';
        if (c == '/' && next == '/') {
            at = text.find('\n', at);
            if (at == std::string::npos) at = text.size();
            out += ' ';
        } else if (c == '/' && next == '*') {
            const size_t close = text.find("*/", at + 2);
            const size_t end = close == std::string::npos ? text.size() : close + 2;
            for (size_t i = at; i < end; ++i) taken += text[i] == '\n';
            at = end;
            out += ' ';
        } else if (c == '"') {
            const std::string_view prefix = tokenBefore(out);
            const bool raw = prefix == "R" || prefix == "LR" || prefix == "uR" || prefix == "UR" ||
                             prefix == "u8R";
            at = raw ? blankRawString(text, at, out) : copyQuoted(text, at, out);
        } else if (c == '\'') {
            // After a number's digits it separates them (1'000'000).
            const std::string_view prefix = tokenBefore(out);
            const bool literal = prefix.empty() || prefix == "L" || prefix == "u" ||
                                 prefix == "U" || prefix == "u8";
            if (literal) {
                at = copyQuoted(text, at, out);
            } else {
                out += c;
                ++at;
            }
        } else {
            out += c;
            ++at;
            if (c == '\n') {
                out.append(static_cast<size_t>(taken), '\n');
                taken = 0;
            }
        }
    }
    return out;
}

// The directive of one line of comment-free text, if it is an include.
bool readInclude(std::string_view line, IncludeDirective &directive) {
    auto skipBlanks = [&line] {
        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
    };
    skipBlanks();
    if (line.starts_with("#")) line.remove_prefix(1);
    else if (line.starts_with("%:")) line.remove_prefix(2);
    else return false;
    skipBlanks();
    size_t length = 0;
    while (length < line.size() && isIdentifierByte(line[length])) ++length;
    const std::string_view keyword = line.substr(0, length);
    if (keyword != "include" && keyword != "include_next" && keyword != "import") return false;
    line.remove_prefix(length);
    skipBlanks();
    const char open = line.empty() ? '\0' : line.front();
    const char close = open == '"' ? '"' : open == '<' ? '>' : '\0';
    const size_t end = close == '\0' ? std::string_view::npos : line.find(close, 1);
    if (end == std::string_view::npos) {
        while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
        directive.name = std::string(line);
        directive.readable = false;
        return true;
    }
    directive.name = std::string(line.substr(1, end - 1));
    directive.angled = open == '<';
    return true;
}

}  // namespace

std::vector<IncludeDirective> includeDirectives(std::string_view source) {
    const std::string text = withoutComments(joinContinuedLines(source));
    std::vector<IncludeDirective> directives;
    size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        IncludeDirective directive;
        directive.line = number;
        if (readInclude(std::string_view(text).substr(start, end - start), directive))
            directives.push_back(directive);
        start = end + 1;
    }
    return directives;
}

std::string codeOnly(std::string_view source) {
    std::string text = withoutComments(joinContinuedLines(source));
    for (size_t at = 0; at < text.size(); ++at) {
        const char quote = text[at];
        if (quote != '"' && quote != '\'') continue;
        // After a number's digits a quote separates them (1'000'000).
        size_t token = at;
        while (token > 0 && isIdentifierByte(text[token - 1])) --token;
        const std::string_view prefix = std::string_view(text).substr(token, at - token);
        if (quote == '\'' && !prefix.empty() && prefix != "L" && prefix != "u" && prefix != "U" &&
            prefix != "u8")
            continue;
        for (++at; at < text.size() && text[at] != '\n' && text[at] != quote; ++at) {
            if (text[at] == '\\' && at + 1 < text.size() && text[at + 1] != '\n') text[at++] = ' ';
            text[at] = ' ';
        }
    }
    return text;
}

std::string includedTreeFile(const fs::path &root, const std::string &from,
                             const IncludeDirective &directive) {
    if (!directive.readable) return {};
    const fs::path top = root.lexically_normal();
    auto inTree = [&top](const fs::path &file) {
        return file.lexically_normal().lexically_relative(top).generic_string();
    };
    if (!directive.angled) {
        const fs::path beside = top / fs::path(from).parent_path() / directive.name;
        if (fs::exists(beside)) return inTree(beside);
    }
    const fs::path atRoot = top / directive.name;  // an absolute name stays itself
    const std::string file = inTree(atRoot);
    if (file.starts_with("..") || fs::exists(atRoot)) return file;
    // A missing file in one of the tree's folders is still the tree's.
    const size_t slash = file.find('/');
    if (slash != std::string::npos && fs::is_directory(top / file.substr(0, slash))) return file;
    return {};
}
