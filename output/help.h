// The help text: what Mirador sorts by, its command forms, and examples.
#pragma once

#include <span>
#include <string_view>

// Writes the 37 help lines to the OUT file.
void PRINTHELP();

// The same lines, for the launcher's --help, which prints them to standard
// output before any OUT file exists.
std::span<const std::string_view> helpLines();
