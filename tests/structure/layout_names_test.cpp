// CONTRIBUTING.md names the files of the tree where it tells where things
// are: a name that no file has any more (a file split, moved or renamed)
// sends a new contributor looking for nothing.
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The names in backquotes that look like a source file: "x.h", "x.cpp",
// "x.*" (any of them), with or without a folder before it.
std::vector<std::string> sourceNames(const std::string &text) {
    std::vector<std::string> names;
    for (size_t open = text.find('`'); open != std::string::npos;
         open = text.find('`', open + 1)) {
        const size_t close = text.find('`', open + 1);
        if (close == std::string::npos) break;
        const std::string name = text.substr(open + 1, close - open - 1);
        open = close;
        // A blank is no file's; capitals stand for a name to choose (NAME,
        // TARGET): the tree's sources are named in lower case.
        if (name.find(' ') != std::string::npos ||
            std::any_of(name.begin(), name.end(), [](char c) { return c >= 'A' && c <= 'Z'; }))
            continue;
        if (name.ends_with(".h") || name.ends_with(".cpp") || name.ends_with(".*"))
            names.push_back(name);
    }
    return names;
}

// The base names of the tree's sources, and their stems ("x" of "x.cpp").
std::set<std::string> treeNames() {
    std::set<std::string> names;
    const fs::path root(sourcePath(""));
    for (const std::string folder : {"driver", "sampling", "output", "lib", "platform", "tests",
                                     "bench"})
        for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
            names.insert(entry.path().filename().string());
            names.insert(entry.path().stem().string() + ".*");
        }
    return names;
}

TEST(LayoutNames, FindsTheSourceNamesOfAText) {
    EXPECT_EQ(sourceNames("the `a.h`, `b.*` and `dir/c.cpp`, not `x y.h`, `NAME_x.h` nor `main`"),
              (std::vector<std::string>{"a.h", "b.*", "dir/c.cpp"}));
}

TEST(LayoutNames, EverySourceFileThatContributingNamesExists) {
    const std::set<std::string> tree = treeNames();
    const std::vector<std::string> names = sourceNames(readFile(sourcePath("CONTRIBUTING.md")));
    ASSERT_GE(names.size(), 50u) << "CONTRIBUTING.md was not found";
    for (const std::string &name : names) {
        const std::string base = name.substr(name.rfind('/') + 1);
        EXPECT_EQ(tree.count(base), 1u) << "CONTRIBUTING.md names " << name << ", which no file is";
    }
}

}  // namespace
