// How long a source file and its functions are, read from its text: the
// figures that keep each file to one job and each function to one read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The lines of a text, as wc -l counts them, and one more for a last line
// without its newline.
int lineCount(std::string_view text);

// A function's body, from the line of its opening brace to the line of its
// closing one (numbered from 1, both counted), and the name before its
// parameters.
struct FunctionBody {
    std::string name;
    int firstLine = 0;
    int lastLine = 0;
    int lines() const { return lastLine - firstLine + 1; }
};

// The bodies of the functions of a C++ source that stand at namespace or
// class level: a brace whose head (the text since the last ';', '{' or '}')
// ends in a parameter list, with perhaps qualifiers, a trailing return type
// or a constructor's initialisers after it, and is no control statement.
// What stands inside a body (statements, lambdas, local classes) is part of
// it. Comments, literals and preprocessor lines are not read. false when
// the braces do not pair up, so that nothing could be measured.
bool functionBodies(std::string_view source, std::vector<FunctionBody> &bodies);
