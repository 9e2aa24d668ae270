#include "source_sizes.h"

#include "include_directives.h"

#include <cctype>

namespace {

bool isWordByte(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// Preprocessor lines hold no braces of the code's own (a macro's body would
// count as the code around it).
std::string withoutDirectives(std::string text) {
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const size_t first = text.find_first_not_of(" \t", start);
        if (first < end && text[first] == '#')
            for (size_t i = first; i < end; ++i) text[i] = ' ';
        start = end + 1;
    }
    return text;
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// The '(' that the ')' at close pairs with; npos when there is none.
size_t openingParenthesis(std::string_view text, size_t close) {
    int depth = 0;
    for (size_t at = close + 1; at-- > 0;) {
        if (text[at] == ')') ++depth;
        if (text[at] == '(' && --depth == 0) return at;
    }
    return std::string_view::npos;
}

// Where the word that ends at end (exclusive), blanks before it skipped,
// begins.
size_t wordStart(std::string_view text, size_t end) {
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n'))
        --end;
    while (end > 0 && isWordByte(text[end - 1])) --end;
    return end;
}

// That word.
std::string_view wordBefore(std::string_view text, size_t end) {
    const size_t start = wordStart(text, end);
    return trimmed(text.substr(start, end - start));
}

// What may stand between a function's parameter list and its body.
bool isQualifier(std::string_view word) {
    for (const std::string_view known : {"const", "override", "final", "noexcept", "mutable",
                                         "volatile", "&", "&&"})
        if (word == known) return true;
    return false;
}

// head up to the end of its parameter list, the qualifiers after it taken
// off ("const", "noexcept(false)"); "" when something else ends it.
std::string_view withoutQualifiers(std::string_view head) {
    for (head = trimmed(head); !head.empty(); head = trimmed(head)) {
        if (head.back() == ')') {
            const size_t open = openingParenthesis(head, head.size() - 1);
            if (open == std::string_view::npos || wordBefore(head, open) != "noexcept") return head;
            head = head.substr(0, wordStart(head, open));
            continue;
        }
        size_t start = head.size();
        while (start > 0 && head[start - 1] != ' ' && head[start - 1] != ')') --start;
        if (!isQualifier(head.substr(start))) return {};
        head = head.substr(0, start);
    }
    return {};
}

// Whether a constructor's list of initialisers follows the ')' at close.
bool initialisersFollow(std::string_view head, size_t close) {
    std::string_view after = trimmed(head.substr(close + 1));
    while (!after.empty() && isWordByte(after.front())) {
        size_t word = 0;
        while (word < after.size() && isWordByte(after[word])) ++word;
        if (!isQualifier(after.substr(0, word))) return false;
        after = trimmed(after.substr(word));
    }
    return after.starts_with(":") && !after.starts_with("::");
}

// The name of the function whose body head opens, or "" when head opens
// no function's body.
std::string functionName(std::string_view head) {
    head = trimmed(head);
    // A list of initialisers or a trailing return type follows the
    // parameters: the head is read up to them.
    size_t end = head.size();
    for (size_t at = 0; at + 1 < head.size(); ++at) {
        if (head[at] == ')' && (initialisersFollow(head, at) ||
                                trimmed(head.substr(at + 1)).starts_with("->"))) {
            end = at + 1;
            break;
        }
    }
    head = trimmed(head.substr(0, end));
    // A lambda without parameters, where an expression may stand.
    if (head.ends_with("]")) {
        const size_t captures = head.rfind('[');
        const std::string_view before = trimmed(head.substr(0, captures));
        const char last = before.empty() ? '\0' : before.back();
        const bool expression = last == '=' || last == '(' || last == ',';
        return expression ? "lambda" : "";
    }
    head = withoutQualifiers(head);
    if (head.empty()) return {};
    const size_t open = openingParenthesis(head, head.size() - 1);
    if (open == std::string_view::npos) return {};
    size_t nameEnd = open;
    // An operator's name ends in its symbol (operator==, operator()).
    while (nameEnd > 0 && std::string_view("=<>!+-*/%&|^~[]()").find(head[nameEnd - 1]) !=
                              std::string_view::npos)
        --nameEnd;
    if (nameEnd < open && wordBefore(head, nameEnd) == "operator")
        return "operator" + std::string(head.substr(nameEnd, open - nameEnd));
    const std::string_view name = wordBefore(head, open);
    for (const std::string_view control : {"if", "for", "while", "switch", "catch"})
        if (name == control) return {};
    // A lambda's parameters follow its captures.
    if (name.empty()) return open > 0 && head.substr(0, open).ends_with("]") ? "lambda" : "";
    return std::string(name);
}

// Whether the brace that ends head begins a member's initialiser within a
// constructor's list of them (": first_(1), second_{2}").
bool isInitialiser(std::string_view head) {
    head = trimmed(head);
    if (head.empty() || (!isWordByte(head.back()) && head.back() != '>')) return false;
    for (size_t at = head.find(')'); at != std::string_view::npos; at = head.find(')', at + 1))
        if (initialisersFollow(head, at)) return true;
    return false;
}

// Where the braces that open at text[open] close (their last one), lines
// counted on.
size_t pastBraces(const std::string &text, size_t open, int &line) {
    int depth = 0;
    for (size_t at = open; at < text.size(); ++at) {
        if (text[at] == '\n') ++line;
        if (text[at] == '{') ++depth;
        if (text[at] == '}' && --depth == 0) return at;
    }
    return text.size();
}

}  // namespace

int lineCount(std::string_view text) {
    int lines = 0;
    for (const char c : text) lines += c == '\n';
    return lines + (!text.empty() && text.back() != '\n');
}

bool functionBodies(std::string_view source, std::vector<FunctionBody> &bodies) {
    const std::string code = withoutDirectives(codeOnly(source));
    const std::string_view text(code);
    // Each open brace: the body it begins, or -1 (a namespace, a class, an
    // initialiser, or anything inside a body).
    std::vector<int> open;
    int inBody = 0;  // the open braces from a body's own on
    size_t headStart = 0;
    int line = 1;
    for (size_t at = 0; at < code.size(); ++at) {
        const char c = code[at];
        if (c == '\n') ++line;
        if (c == ';') headStart = at + 1;
        if (c == '{' && inBody > 0) {
            ++inBody;
            open.push_back(-1);
        } else if (c == '{') {
            const std::string_view head = text.substr(headStart, at - headStart);
            if (isInitialiser(head)) {
                at = pastBraces(code, at, line);
                continue;  // the head goes on after it
            }
            const std::string name = functionName(head);
            open.push_back(name.empty() ? -1 : static_cast<int>(bodies.size()));
            if (!name.empty()) {
                bodies.push_back({name, line, line});
                inBody = 1;
            }
            headStart = at + 1;
        }
        if (c == '}') {
            if (open.empty()) return false;
            if (open.back() >= 0) bodies[static_cast<size_t>(open.back())].lastLine = line;
            open.pop_back();
            if (inBody > 0) --inBody;
            headStart = at + 1;
        }
    }
    return open.empty();
}
