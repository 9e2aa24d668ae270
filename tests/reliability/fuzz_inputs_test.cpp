// Every input the fuzzers keep in the repository, through the same targets:
// the regression cases of faults found by fuzzing, and the seed corpora.
#include "../fuzz/fuzz_targets.h"
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>

// A target shows as its name in test listings and failures, not as bytes.
void PrintTo(const FuzzTarget &target, std::ostream *out) { *out << target.name; }

namespace {

namespace fs = std::filesystem;

std::vector<fs::path> inputsOf(const std::string &folder) {
    std::vector<fs::path> files;
    const fs::path root = fs::path(MIRADOR_SOURCE_DIR) / "tests" / "fuzz" / folder;
    if (!fs::is_directory(root)) return files;
    for (const fs::directory_entry &entry : fs::directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

class FuzzInputs : public ::testing::TestWithParam<FuzzTarget> {};

TEST_P(FuzzInputs, EveryKeptInputPassesItsTarget) {
    const FuzzTarget &target = GetParam();
    size_t seeds = 0;
    for (const char *kind : {"regressions", "corpus"}) {
        for (const fs::path &file : inputsOf(std::string(kind) + "/" + target.name)) {
            const std::string input = readFile(file.string());
            EXPECT_EQ(target.entry(reinterpret_cast<const uint8_t *>(input.data()), input.size()),
                      "")
                << file;
            seeds += std::string_view(kind) == "corpus";
        }
    }
    EXPECT_GT(seeds, 0u) << "no seed corpus for " << target.name;
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzInputs, ::testing::ValuesIn(FUZZ_TARGETS),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
