// The direction of dependence between the program's folders, read from the
// include lines of their files. The build refuses most faults already (a
// library sees only the headers of what it links); this also catches a path
// that climbs out of its folder ("../platform/...") past that check.
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace {

// What each program folder may include besides its own headers and the
// platform's procedures.
const std::map<std::string, std::set<std::string>> MAY_INCLUDE = {
    {"lib", {}},
    {"sampling", {"lib"}},
    {"output", {"lib", "sampling"}},
    {"driver", {"lib", "output", "sampling"}},
};

TEST(ProgramIncludes, PointDownAndReachThePlatformOnlyThroughItsProcedures) {
    const std::regex includeLine(R"(^\s*#\s*include\s*"([^"]+)\")");
    int files = 0;
    for (const auto &[folder, allowed] : MAY_INCLUDE) {
        for (const auto &entry : std::filesystem::directory_iterator(sourcePath(folder))) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                std::smatch match;
                if (!std::regex_search(line, match, includeLine)) continue;
                const std::string included = match[1];
                const std::string top = included.substr(0, included.find('/'));
                const bool fine = included == "platform/procedures.h" || top == folder ||
                                  allowed.count(top) != 0;
                EXPECT_TRUE(fine) << folder << "/" << name << ":" << number << " includes \""
                                  << included << "\"";
            }
        }
    }
    EXPECT_GT(files, 20);
}

}  // namespace
