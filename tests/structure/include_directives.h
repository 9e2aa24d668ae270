// The include directives of a source file as the compiler reads them, and
// the file of the tree that each one names; and its code alone, for the
// checks that read its braces.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct IncludeDirective {
    int line = 0;          // where the directive begins, from 1
    std::string name;      // between the quotes or the angle brackets
    bool angled = false;
    bool readable = true;  // false when the name is no quoted or bracketed one (a macro)
};

// Every #include, #include_next and #import of source: however blanks,
// comments and line continuations are placed around and inside the
// directive, and with '%:' for '#'. Text inside comments and string
// literals is no directive.
std::vector<IncludeDirective> includeDirectives(std::string_view source);

// The file of the tree (relative to root, '/'-separated, normalised) that
// directive names when it stands in the file from (relative to root): a
// quoted name is looked for beside from first, then at the root, as the
// compiler looks for it. "" when it names no file of the tree (a system
// header). A name that leaves the tree comes back beginning with "..".
std::string includedTreeFile(const std::filesystem::path &root, const std::string &from,
                             const IncludeDirective &directive);

// source as the compiler's tokens stand: continued lines joined, each
// comment one blank, the bytes inside string and character literals blanks,
// and every line at its number.
std::string codeOnly(std::string_view source);
