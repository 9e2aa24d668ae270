// Small files with one job each, and functions that read in one sitting:
// no source or script of the program, the platform, the benchmarks or the
// tests over MAX_FILE_LINES lines, and no function of the program or the
// platform over MAX_FUNCTION_LINES. The tests' functions are not held to
// that: a test tells one behaviour's cases through the binary, some of
// them at length.
#include "source_sizes.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int MAX_FILE_LINES = 400;
constexpr int MAX_FUNCTION_LINES = 80;

const std::vector<std::string> CODE_FOLDERS = {"driver", "sampling", "output", "lib", "platform"};

// C and C++ sources, and scripts: Python, CMake, and a program without an
// extension that names its interpreter (bench/compare).
bool isSource(const fs::path &path) {
    const std::string extension = path.extension().string();
    for (const char *source : {".cpp", ".h", ".c", ".py", ".cmake"})
        if (extension == source) return true;
    return extension.empty() && readFile(path.string()).starts_with("#!");
}

bool isCode(const std::string &file) {
    const std::string extension = fs::path(file).extension().string();
    return extension == ".cpp" || extension == ".h" || extension == ".c";
}

// The inputs that the fuzzers start from and the ones kept for the suite
// are data, whatever bytes they begin with.
bool isFuzzInput(const std::string &file) {
    return file.starts_with("tests/fuzz/corpus/") || file.starts_with("tests/fuzz/regressions/");
}

// The sources of folders, relative to the tree's root.
std::vector<std::string> sourcesOf(const std::vector<std::string> &folders) {
    const fs::path root(sourcePath(""));
    std::vector<std::string> files;
    for (const std::string &folder : folders)
        for (const auto &entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string file = entry.path().lexically_relative(root).generic_string();
            if (entry.is_regular_file() && !isFuzzInput(file) && isSource(entry.path()))
                files.push_back(file);
        }
    std::sort(files.begin(), files.end());
    return files;
}

// One line for each limit that file (relative to the tree's root), whose
// text is source, passes: its lines, and where functions are held to
// theirs, each function's.
std::vector<std::string> sizeFaults(const std::string &file, std::string_view source,
                                    bool functions) {
    std::vector<std::string> faults;
    if (const int lines = lineCount(source); lines > MAX_FILE_LINES)
        faults.push_back(file + ": " + std::to_string(lines) + " lines, more than " +
                         std::to_string(MAX_FILE_LINES));
    if (!functions) return faults;
    std::vector<FunctionBody> bodies;
    if (!functionBodies(source, bodies))
        faults.push_back(file +
                         ": its braces do not pair up, and its functions cannot be measured");
    for (const FunctionBody &body : bodies)
        if (body.lines() > MAX_FUNCTION_LINES)
            faults.push_back(file + ":" + std::to_string(body.firstLine) + ": " + body.name + " " +
                             std::to_string(body.lines()) + " lines, more than " +
                             std::to_string(MAX_FUNCTION_LINES));
    return faults;
}

// n lines of text, each of them line.
std::string repeated(const std::string &line, int n) {
    std::string text;
    for (int i = 0; i < n; ++i) text += line + "\n";
    return text;
}

TEST(SourceSizes, FindsTheFunctionsOfAText) {
    struct Case {
        const char *source;
        std::vector<FunctionBody> bodies;
    };
    const Case cases[] = {
        {"int f(int a) {\n    return a;\n}\n", {{"f", 1, 3}}},
        {"namespace x {\nnamespace {\nvoid g() {}\n}\n}\n", {{"g", 3, 3}}},
        {"bool many(int a,\n          int b) {\n    if (a) {\n        return b;\n    }\n"
         "    return a;\n}\n",
         {{"many", 2, 7}}},
        // Members, qualified, defined in the class and out of it.
        {"class C : public B {\npublic:\n    int n() const override { return 1; }\n"
         "    C &operator=(const C &) noexcept {\n        return *this;\n    }\n};\n"
         "bool C::operator()(int) const {\n    return true;\n}\n",
         {{"n", 3, 3}, {"operator=", 4, 6}, {"operator()", 8, 10}}},
        // A constructor's initialisers, braced ones among them, and a
        // trailing return type.
        {"C::C(int a)\n    : a_(a), b_{a, 2},\n      c_(std::move(a)) {\n    go();\n}\n"
         "auto h(int a) -> int {\n    return a;\n}\n",
         {{"C", 3, 5}, {"h", 6, 8}}},
        {"void swap(T &a) noexcept(noexcept(a.swap(a))) {\n    a.swap(a);\n}\n"
         "S::S() noexcept : n_(0) {}\n",
         {{"swap", 1, 3}, {"S", 4, 4}}},
        // Whatever stands inside a body is part of it.
        {"void outer() {\n    auto f = [](int a) {\n        return a;\n    };\n"
         "    struct Local { int m() { return 0; } };\n    for (;;) {\n    }\n}\n",
         {{"outer", 1, 8}}},
        // Braces in comments, literals and directives are none.
        {"// void no() {\n/* { */ void f() {\n    const char *s = \"}}\";\n    char c = '}';\n"
         "    int n = 1'000; char d = '{';\n    auto r = R\"(})\";\n#define OPEN {\n}\n",
         {{"f", 2, 8}}},
        // Tables, types and initialisers hold no function.
        {"enum E : int { A, B };\nstruct S {\n    int x_{0};\n    S *next = nullptr;\n};\n"
         "const int t[] = {1, 2, {3}};\nextern \"C\" {\nint k(void) { return 0; }\n}\n",
         {{"k", 8, 8}}},
        // A test's body is a function's.
        {"TEST(Suite, Name) {\n    EXPECT_TRUE(true);\n}\n", {{"TEST", 1, 3}}},
    };
    for (const Case &c : cases) {
        std::vector<FunctionBody> bodies;
        EXPECT_TRUE(functionBodies(c.source, bodies)) << c.source;
        ASSERT_EQ(bodies.size(), c.bodies.size()) << c.source;
        for (size_t i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(bodies[i].name, c.bodies[i].name) << c.source;
            EXPECT_EQ(bodies[i].firstLine, c.bodies[i].firstLine) << c.source;
            EXPECT_EQ(bodies[i].lastLine, c.bodies[i].lastLine) << c.source;
        }
    }
    std::vector<FunctionBody> bodies;
    EXPECT_FALSE(functionBodies("void f() {\n", bodies));
    EXPECT_FALSE(functionBodies("}\nvoid f() {}\n", bodies));
}

TEST(SourceSizes, FindsAFileOrAFunctionTooLong) {
    const std::string within =
        "void f() {\n" + repeated("    go();", MAX_FUNCTION_LINES - 2) + "}\n";
    const std::string over = "void g() {\n" + repeated("    go();", MAX_FUNCTION_LINES - 1) + "}\n";
    EXPECT_EQ(sizeFaults("a.cpp", within, true), std::vector<std::string>{});
    EXPECT_EQ(sizeFaults("a.cpp", "int x;\n" + over, true),
              (std::vector<std::string>{"a.cpp:2: g 81 lines, more than 80"}));
    EXPECT_EQ(sizeFaults("a.cpp", over, false), std::vector<std::string>{});

    const std::string full = repeated("int x;", MAX_FILE_LINES);
    EXPECT_EQ(sizeFaults("b.h", full, true), std::vector<std::string>{});
    EXPECT_EQ(sizeFaults("b.h", full + "int y;", false),
              (std::vector<std::string>{"b.h: 401 lines, more than 400"}));
    EXPECT_EQ(sizeFaults("c.cpp", "void f() {\n", true),
              (std::vector<std::string>{
                  "c.cpp: its braces do not pair up, and its functions cannot be measured"}));
}

TEST(SourceSizes, TheProgramThePlatformAndTheBenchmarksKeepToThem) {
    std::vector<std::string> folders = CODE_FOLDERS;
    folders.push_back("bench");
    const std::vector<std::string> files = sourcesOf(folders);
    ASSERT_GT(files.size(), 200u) << "the tree's sources were not found";
    int functions = 0;
    for (const std::string &file : files) {
        const std::string source = readFile(sourcePath(file));
        const bool ofTheCode = !file.starts_with("bench/") && isCode(file);
        for (const std::string &fault : sizeFaults(file, source, ofTheCode)) ADD_FAILURE() << fault;
        std::vector<FunctionBody> bodies;
        if (ofTheCode && functionBodies(source, bodies))
            functions += static_cast<int>(bodies.size());
    }
    // The measure finds the functions it measures.
    EXPECT_GT(functions, 1000);
}

// A file of tests that grows past the limit is split by the behaviours its
// tests check, its fixture and helpers shared beside them.
TEST(SourceSizes, TheTestsKeepToTheFileLimit) {
    const std::vector<std::string> files = sourcesOf({"tests"});
    ASSERT_GT(files.size(), 150u) << "the tests' sources were not found";
    for (const std::string &file : files)
        for (const std::string &fault : sizeFaults(file, readFile(sourcePath(file)), false))
            ADD_FAILURE() << fault;
}

}  // namespace
