// The fuzz targets. Each takes one input of any bytes, drives one entry point
// of the program with it, checks what must hold for every input, and returns
// a description of the first check that failed (empty when all held). The
// fuzzers abort on a failure; the regression test feeds them the kept inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

using FuzzEntry = std::string (*)(const uint8_t *data, size_t size);

// The startup message through INITIALIZER and GETSTARTUP, and the tokenizer
// with character sets taken from the input.
std::string fuzzStartupMessage(const uint8_t *data, size_t size);
// STRINGMATCH against a plain dynamic-programming matcher, WILDCARDMATCH
// against fnmatch.
std::string fuzzStringMatch(const uint8_t *data, size_t size);
// A system file: parsed from memory, then scanned pass by pass and its
// $RECEIVE events delivered until none is left.
std::string fuzzSystemFile(const uint8_t *data, size_t size);
// The launcher's command line; the words are separated by NUL bytes.
std::string fuzzCommandLine(const uint8_t *data, size_t size);
// The JSON encoder, read back by a strict parser, and the JSON report of a
// process list made of the input.
std::string fuzzJson(const uint8_t *data, size_t size);

struct FuzzTarget {
    const char *name;  // also the folder of its corpus and regression inputs
    FuzzEntry entry;
};

inline constexpr FuzzTarget FUZZ_TARGETS[] = {
    {"startup", fuzzStartupMessage},
    {"string_match", fuzzStringMatch},
    {"system_file", fuzzSystemFile},
    {"command_line", fuzzCommandLine},
    {"json", fuzzJson},
};
