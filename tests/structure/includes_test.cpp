// The direction of dependence between the program's folders, read from the
// include lines of their files. The build refuses most faults already (a
// library sees only the headers of what it links); this also catches a path
// that climbs out of its folder ("../platform/...") past that check.
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace {

// The quoted name of an include line, or empty for any other line. Plain
// scanning: GCC 12 warns falsely inside std::regex under the sanitizers.
std::string includedName(std::string_view line) {
    auto skipBlanks = [&line] {
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (line.empty() || line.front() != '#') return {};
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) return {};
    line.remove_prefix(7);
    skipBlanks();
    if (line.empty() || line.front() != '"') return {};
    line.remove_prefix(1);
    const size_t end = line.find('"');
    return end == std::string_view::npos ? std::string() : std::string(line.substr(0, end));
}

// What each program folder may include besides its own headers and the
// platform's procedures.
const std::map<std::string, std::set<std::string>> MAY_INCLUDE = {
    {"lib", {}},
    {"sampling", {"lib"}},
    {"output", {"lib", "sampling"}},
    {"driver", {"lib", "output", "sampling"}},
};

TEST(ProgramIncludes, PointDownAndReachThePlatformOnlyThroughItsProcedures) {
    int files = 0;
    for (const auto &[folder, allowed] : MAY_INCLUDE) {
        for (const auto &entry : std::filesystem::directory_iterator(sourcePath(folder))) {
            const std::string name = entry.path().filename().string();
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            ++files;
            std::ifstream in(entry.path());
            std::string line;
            for (int number = 1; std::getline(in, line); ++number) {
                const std::string included = includedName(line);
                if (included.empty()) continue;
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
