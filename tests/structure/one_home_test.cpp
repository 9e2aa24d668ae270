// Rules that have one home in the tree: a second copy drifts from the first
// (the recorder once read the command with rules of its own, and recorded
// as a one-shot pair a run that the program made a cycle).
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The sources of a folder of the tree (relative to its root), with their text.
std::vector<std::pair<std::string, std::string>> sourcesOf(const std::string &folder) {
    std::vector<std::pair<std::string, std::string>> sources;
    const fs::path root(sourcePath(""));
    for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        sources.emplace_back(fs::relative(entry.path(), root).string(), readFile(entry.path().string()));
    }
    EXPECT_FALSE(sources.empty()) << folder;
    return sources;
}

// The string literals of a text, as written between their quotes.
std::vector<std::string> literals(const std::string &text) {
    std::vector<std::string> found;
    for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 1)) {
        const size_t end = text.find_first_of("\"\n", at + 1);
        if (end == std::string::npos || text[end] != '"') break;
        found.push_back(text.substr(at + 1, end - at - 1));
        at = end;
    }
    return found;
}

// The words of the command: BY, CYCLE and every keyword of the sort keys'
// table.
std::set<std::string> commandWords() {
    std::set<std::string> words = {"BY", "CYCLE"};
    const std::string table = readFile(sourcePath("sampling/sort_keys.h"));
    for (size_t at = table.find("{\""); at != std::string::npos; at = table.find("{\"", at + 2))
        words.insert(table.substr(at + 2, table.find('"', at + 2) - at - 2));
    EXPECT_GE(words.size(), 6u) << "the sort keys' table was not found";
    return words;
}

// The launcher and the recorder learn the run's mode from the driver's
// reading of the command, never from a grammar of their own. (The
// simulated system's field cputime= is a word of its own file.)
TEST(OneHome, OnlyTheProgramSpellsTheCommandsWords) {
    const std::set<std::string> words = commandWords();
    for (const auto &[file, text] : sourcesOf("platform"))
        for (const std::string &literal : literals(text))
            EXPECT_EQ(words.count(literal), 0u) << file << " spells \"" << literal << "\"";
}

}  // namespace
