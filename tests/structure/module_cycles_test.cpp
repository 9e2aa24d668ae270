// The modules of the program (a header and its source, as one) depend on
// one another in one direction only: a circle (the sort calls the radix
// order, which checks the list by a comparison that the sort's own header
// declares) makes a module that cannot be read, tested or moved alone.
#include "include_directives.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A file's module: its path without the extension.
std::string moduleOf(const std::string &file) { return file.substr(0, file.rfind('.')); }

// The modules that each module of folder includes, within the folder.
std::map<std::string, std::set<std::string>> moduleGraph(const std::string &folder) {
    const fs::path root(sourcePath(""));
    std::map<std::string, std::set<std::string>> graph;
    for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".cpp" && extension != ".h") continue;
        const std::string file = fs::relative(entry.path(), root).string();
        std::set<std::string> &uses = graph[moduleOf(file)];
        for (const IncludeDirective &directive : includeDirectives(readFile(entry.path())))
            if (const std::string named = includedTreeFile(root, file, directive);
                named.starts_with(folder + "/") && moduleOf(named) != moduleOf(file))
                uses.insert(moduleOf(named));
    }
    return graph;
}

// A circle of modules as "a -> b -> a", or "" when there is none.
std::string findCircle(const std::map<std::string, std::set<std::string>> &graph) {
    std::map<std::string, int> state;  // 1: on the path, 2: done
    std::vector<std::string> path;
    std::string circle;
    const std::function<bool(const std::string &)> visit = [&](const std::string &module) {
        state[module] = 1;
        path.push_back(module);
        const auto uses = graph.find(module);
        if (uses != graph.end())
            for (const std::string &next : uses->second) {
                if (state[next] == 1) {
                    for (auto at = std::find(path.begin(), path.end(), next); at != path.end(); ++at)
                        circle += *at + " -> ";
                    circle += next;
                    return true;
                }
                if (state[next] == 0 && visit(next)) return true;
            }
        path.pop_back();
        state[module] = 2;
        return false;
    };
    for (const auto &[module, uses] : graph)
        if (state[module] == 0 && visit(module)) break;
    return circle;
}

TEST(ModuleCycles, FindsACircle) {
    EXPECT_EQ(findCircle({{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}), "a -> b -> c -> a");
    EXPECT_EQ(findCircle({{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}), "");
}

TEST(ModuleCycles, NoFolderOfTheProgramHoldsACircle) {
    for (const std::string folder : {"lib", "sampling", "output", "driver", "platform/common", "platform/host", "platform/sim", "platform/record"}) {
        const auto graph = moduleGraph(folder);
        EXPECT_GE(graph.size(), 2u) << folder;
        EXPECT_EQ(findCircle(graph), "") << folder;
    }
}

}  // namespace
