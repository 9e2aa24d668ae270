// The script that rewrites the golden outputs, run on a copy of the golden
// folder: it finds the binary by a path relative to the caller's folder,
// rewrites a file that differs, and fails loudly, writing nothing, when the
// binary is missing, does not run, or fails a case.
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;

std::map<std::string, std::string> goldenFiles(const fs::path &folder) {
    std::map<std::string, std::string> files;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".out")
            files[entry.path().filename()] = readFile(entry.path());
    return files;
}

struct RegenerateCase {
    const char *name;
    // Run by bash in the copy's parent folder: $0 the script, $1 the real
    // binary, $2 a binary that runs but fails every case.
    const char *command;
    bool succeeds;
    const char *message;  // on standard error when it fails
};

const RegenerateCase CASES[] = {
    {"RelativeBinary", "cd \"$(dirname \"$1\")\" && exec \"$0\" \"./$(basename \"$1\")\"", true, ""},
    {"MissingBinary", "exec \"$0\" build/no-such-mirador", false, "no such file: build/no-such-mirador"},
    {"BinaryThatDoesNotRun", "exec \"$0\" /bin/false", false, "does not run"},
    {"BinaryThatFailsEveryCase", "exec \"$0\" \"$2\"", false, "no golden file written"},
    {"NoBinary", "exec \"$0\"", false, "usage: regenerate"},
};

void PrintTo(const RegenerateCase &c, std::ostream *out) { *out << c.name; }

class Regenerate : public ::testing::TestWithParam<RegenerateCase> {};

TEST_P(Regenerate, RewritesOnlyFromRunsThatSucceed) {
    const RegenerateCase &c = GetParam();
    const fs::path root = temporaryDirectory();
    const fs::path golden = root / "golden";
    fs::copy(sourcePath("tests/e2e/golden"), golden, fs::copy_options::recursive);
    const std::map<std::string, std::string> expected = goldenFiles(golden);
    ASSERT_FALSE(expected.empty());
    // One file out of date: a run that succeeds puts it right, one that
    // fails leaves it as it is.
    writeFile(golden / "listing.out", "out of date\n");
    const fs::path failing = root / "failing-mirador";
    writeFile(failing, "#!/bin/sh\n[ \"$1\" = --version ] && exit 0\necho broken >&2\nexit 3\n");
    fs::permissions(failing, fs::perms::owner_all);

    Launch launch;
    launch.wrapper = {"/bin/bash", "-c", "cd \"$3\" && " + std::string(c.command),
                      golden / "regenerate"};
    launch.arguments = {failing, root};  // after the real binary: $1 is the binary
    const ProgramRun run = runMirador(launch);

    std::map<std::string, std::string> left = goldenFiles(golden);
    if (c.succeeds) {
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        EXPECT_EQ(left, expected);
    } else {
        EXPECT_NE(run.exitStatus, 0);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(left["listing.out"], "out of date\n");
        left.erase("listing.out");
        std::map<std::string, std::string> others = expected;
        others.erase("listing.out");
        EXPECT_EQ(left, others);
    }
    fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Runs, Regenerate, ::testing::ValuesIn(CASES),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
