// The direction of dependence between the tree's layers, read from the
// include directives of their files. The build refuses most faults of the
// program's folders already (a library sees only the headers of what it
// links), but the platform's parts all see the whole tree, and a path that
// climbs out of its folder ("../platform/...") passes any include root:
// this reads every include as the compiler does, however it is spelled.
#include "include_directives.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string PROCEDURES = "platform/procedures.h";
const std::string PROCEDURE_PARTS = "platform/procedures";  // the header's parts by service
const std::string SYSTEM = "platform/system.h";
const std::string COMMON = "platform/common";

// A program folder, a part of the platform, or one of the platform's own
// files: its two interfaces (the program's procedures and the backends'
// System) and the launcher.
std::string layerOf(const std::string &file) {
    const size_t slash = file.find('/');
    if (slash == std::string::npos) return file;
    if (file.substr(0, slash) != "platform") return file.substr(0, slash);
    const size_t second = file.find('/', slash + 1);
    return second == std::string::npos ? file : file.substr(0, second);
}

// What each layer may include besides its own files. The program reaches
// the platform only through its procedures, and those whole: their parts
// are for procedures.h (and the platform) to include; the platform's common code
// stands on the two interfaces alone; a backend on them and the common
// code, never on another backend. The recorder stands above the backends:
// it wraps either one, and replays a recording through the simulated one
// (its header is a system file, its time and terminals are simulated). The
// launcher alone sees everything: it picks the backend and starts the
// program.
const std::map<std::string, std::set<std::string>> MAY_INCLUDE = {
    {"lib", {PROCEDURES}},
    {"sampling", {"lib", PROCEDURES}},
    {"output", {"lib", "sampling", PROCEDURES}},
    {"driver", {"lib", "output", "sampling", PROCEDURES}},
    {PROCEDURES, {PROCEDURE_PARTS}},
    {PROCEDURE_PARTS, {}},
    {SYSTEM, {PROCEDURES, PROCEDURE_PARTS, COMMON}},
    {COMMON, {PROCEDURES, PROCEDURE_PARTS, SYSTEM}},
    {"platform/host", {PROCEDURES, PROCEDURE_PARTS, SYSTEM, COMMON}},
    {"platform/sim", {PROCEDURES, PROCEDURE_PARTS, SYSTEM, COMMON}},
    {"platform/record", {PROCEDURES, PROCEDURE_PARTS, SYSTEM, COMMON, "platform/sim"}},
    {"platform/launch.cpp",
     {"driver", "output", "sampling", "lib", PROCEDURES, PROCEDURE_PARTS, SYSTEM, COMMON,
      "platform/host", "platform/sim", "platform/record"}},
};

const std::vector<std::string> CHECKED_FOLDERS = {"lib", "sampling", "output", "driver",
                                                  "platform"};

fs::path treeRoot() { return fs::path(sourcePath("")); }

// One line for each include of file (relative to the tree's root) that its
// layer may not make; source is the file's text.
std::vector<std::string> includeFaults(const std::string &file, std::string_view source) {
    const std::string layer = layerOf(file);
    const auto rule = MAY_INCLUDE.find(layer);
    if (rule == MAY_INCLUDE.end()) return {file + ": in no layer that this check knows"};
    std::vector<std::string> faults;
    for (const IncludeDirective &directive : includeDirectives(source)) {
        const std::string where = file + ":" + std::to_string(directive.line) + " includes " +
                                  (directive.angled ? "<" : "\"") + directive.name +
                                  (directive.angled ? ">" : "\"");
        if (!directive.readable) {
            faults.push_back(where + ": a name this check cannot follow");
            continue;
        }
        const std::string included = includedTreeFile(treeRoot(), file, directive);
        if (included.empty()) continue;  // a header of the system or a library
        if (included.starts_with("..")) {
            faults.push_back(where + ": a file outside the tree");
            continue;
        }
        const std::string to = layerOf(included);
        if (to != layer && rule->second.count(to) == 0)
            faults.push_back(where + ": " + layer + " may not use " + to);
    }
    return faults;
}

// Checks every source file of the layers that pass keep, counting them by
// layer.
std::map<std::string, int> checkTree(bool (*keep)(const std::string &layer)) {
    std::map<std::string, int> files;
    for (const std::string &folder : CHECKED_FOLDERS) {
        for (const auto &entry : fs::recursive_directory_iterator(treeRoot() / folder)) {
            const fs::path &path = entry.path();
            if (path.extension() != ".cpp" && path.extension() != ".h") continue;
            const std::string file = path.lexically_relative(treeRoot()).generic_string();
            if (!keep(layerOf(file))) continue;
            ++files[layerOf(file)];
            for (const std::string &fault : includeFaults(file, readFile(path.string()))) ADD_FAILURE() << fault;
        }
    }
    return files;
}

bool isPlatform(const std::string &layer) { return layer.starts_with("platform"); }
bool isProgram(const std::string &layer) { return !isPlatform(layer); }

TEST(ProgramIncludes, PointDownAndReachThePlatformOnlyThroughItsProcedures) {
    const std::map<std::string, int> files = checkTree(isProgram);
    int total = 0;
    for (const auto &[layer, count] : files) total += count;
    EXPECT_GT(total, 20);
}

TEST(PlatformIncludes, CommonCodeUnderTheBackendsAndNoBackendOnAnother) {
    const std::map<std::string, int> files = checkTree(isPlatform);
    for (const auto &[layer, rule] : MAY_INCLUDE) {
        if (!isPlatform(layer)) continue;
        EXPECT_GT(files.count(layer) ? files.at(layer) : 0, 0) << layer;
    }
}

// A faulty include is one however it is written, and text that only looks
// like one is none.
TEST(IncludeCheck, FindsAFaultyIncludeHoweverItIsSpelled) {
    struct Case {
        const char *file;
        const char *source;
        bool faulty;
    };
    const Case cases[] = {
        // A backend on another, in each spelling.
        {"platform/sim/sim_terminal.cpp", "#include \"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include <platform/host/host_files.h>\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"./platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"../host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"platform/sim/../host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"platform//host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "  #  include   \"platform/host/host_files.h\"  \n", true},
        {"platform/sim/sim_terminal.cpp", "#\tinclude\t<platform/host/host_files.h>\n", true},
        {"platform/sim/sim_terminal.cpp", "#include\"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include/* why */\"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "/* a note */ #include \"platform/host/host_files.h\"\n",
         true},
        {"platform/sim/sim_terminal.cpp", "#/*\n*/include \"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"platform/host/host_files.h\"  // files\n",
         true},
        {"platform/sim/sim_terminal.cpp", "#include \\\n  \"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "%:include \"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "#include_next <platform/host/host_files.h>\n", true},
        {"platform/sim/sim_terminal.cpp", "#include HOST_FILES\n", true},
        {"platform/sim/sim_terminal.cpp", "#include \"../../../outside.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "const char *open = \"/*\";\n#include <platform/host/x.h>\n",
         true},
        {"platform/sim/sim_terminal.cpp", "char c = '\"';\n#include \"platform/host/x.h\"\n", true},
        {"platform/sim/sim_terminal.cpp", "int n = 1'000;\n#include \"platform/host/x.h\"\n", true},
        {"platform/host/host_files.cpp", "#include \"platform/sim/sim_model.h\"\n", true},
        {"platform/host/host_files.cpp", "#include \"../record/record_file.h\"\n", true},
        {"platform/record/record_file.cpp", "#include \"platform/host/host_files.h\"\n", true},
        {"platform/sim/sim_system.cpp", "#include \"platform/record/recording_reader.h\"\n", true},
        {"platform/common/files.cpp", "#include \"platform/host/host_files.h\"\n", true},
        {"platform/common/files.cpp", "#include \"../sim/sim_model.h\"\n", true},
        {"platform/common/files.cpp", "#include \"output/out_file.h\"\n", true},
        {"platform/system.h", "#include \"platform/host/host_files.h\"\n", true},
        {"output/report.cpp", "#include \"platform/system.h\"\n", true},
        {"output/report.cpp", "#include \"../driver/castello.h\"\n", true},
        {"output/report.cpp", "#include <platform/common/file_table.h>\n", true},
        {"lib/scan.cpp", "#include \"sampling/busy.h\"\n", true},
        {"sampling/busy.cpp", "#include \"tests/support/run_state.h\"\n", true},
        // A part of the procedures alone, however it is reached, and a part on the platform.
        {"output/report.cpp", "#include \"platform/procedures/files.h\"\n", true},
        {"sampling/busy.cpp", "#include <platform/procedures/timestamps.h>\n", true},
        {"lib/scan.cpp", "#include \"../platform/procedures/numbers.h\"\n", true},
        {"driver/castello.cpp", "#include \"platform/procedures.h/../procedures/files.h\"\n", true},
        {"driver/castello.cpp", "#include \"platform/./procedures//messages.h\"\n", true},
        {"platform/procedures/files.h", "#include \"platform/system.h\"\n", true},
        {"platform/procedures/files.h", "#include \"../common/file_errors.h\"\n", true},
        {"platform/procedures/files.h", "#include \"platform/procedures.h\"\n", true},
        // What may stand.
        {"platform/sim/sim_terminal.cpp", "// #include \"platform/host/host_files.h\"\n", false},
        {"platform/sim/sim_terminal.cpp", "/* #include \"platform/host/host_files.h\" */\n", false},
        {"platform/sim/sim_terminal.cpp", "/*\n#include \"platform/host/host_files.h\"\n*/\n",
         false},
        {"platform/sim/sim_terminal.cpp", "// a note \\\n#include \"platform/host/x.h\"\n", false},
        {"platform/sim/sim_terminal.cpp", "auto s = R\"(\n#include \"platform/host/x.h\"\n)\";\n",
         false},
        {"platform/sim/sim_terminal.cpp", "#include \"sim_terminal.h\"\n", false},
        {"platform/sim/sim_terminal.cpp", "#include \"../common/file_errors.h\"\n", false},
        {"platform/sim/sim_terminal.cpp", "#include <platform/system.h>\n#include <cstdint>\n",
         false},
        {"platform/common/files.cpp", "#include \"platform/system.h\"\n", false},
        {"platform/launch.cpp", "#include \"platform/host/host_files.h\"\n", false},
        {"platform/procedures.h", "#include \"platform/procedures/files.h\"\n", false},
        {"platform/procedures.h", "#include \"procedures/files.h\"\n", false},
        {"platform/procedures/process_info.h", "#include \"processes.h\"\n", false},
        {"platform/common/files.cpp", "#include \"platform/procedures/files.h\"\n", false},
        {"output/report.cpp", "#include \"../sampling/busy.h\"\n#include \"platform/procedures.h\"\n",
         false},
    };
    for (const Case &c : cases) {
        const std::vector<std::string> faults = includeFaults(c.file, c.source);
        EXPECT_EQ(!faults.empty(), c.faulty) << c.file << " with:\n" << c.source;
    }
}

TEST(IncludeCheck, NamesTheLineOfTheFault) {
    const std::vector<std::string> faults = includeFaults(
        "platform/sim/sim_terminal.cpp",
        "/* two\n   lines */\n#include \\\n\"../host/host_files.h\"\n#include \"sim_terminal.h\"\n");
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_EQ(faults[0], "platform/sim/sim_terminal.cpp:3 includes \"../host/host_files.h\": "
                         "platform/sim may not use platform/host");
}

}  // namespace
