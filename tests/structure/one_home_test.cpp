// Rules that have one home in the tree: a second copy drifts from the first
// (the recorder once read the command with rules of its own, and recorded
// as a one-shot pair a run that the program made a cycle).
#include "platform/sim/system_fields.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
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

// Whether a line declares or defines name: "class name", "struct name", or
// a function or constant after a one-word type ("bool name(",
// "constexpr int name[").
bool declares(std::string_view line, std::string_view name) {
    line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
    for (std::string_view prefix : {"inline ", "static ", "constexpr "})
        if (line.starts_with(prefix)) line.remove_prefix(prefix.size());
    if (line.starts_with("constexpr ")) line.remove_prefix(10);
    const size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return false;
    const std::string_view type = line.substr(0, blank), named = line.substr(blank + 1);
    const std::string_view rest = named.substr(std::min(named.find_first_not_of("*&"), named.size()));
    if (!rest.starts_with(name) || rest.size() == name.size()) return false;
    const char after = rest[name.size()];
    if (type == "class" || type == "struct") return after == ' ' || after == '{' || after == ';';
    const bool word = std::isalpha(static_cast<unsigned char>(type[0])) != 0 &&
                      type.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_:") ==
                      std::string_view::npos;
    return word && type != "return" && type != "else" && (after == '(' || after == '[');
}

// Each shared rule of the platform has one home (the common code, or the
// format of system files and recordings): no other file spells a copy.
TEST(OneHome, EachSharedRuleIsDeclaredInItsHomeAlone) {
    const auto sources = sourcesOf("platform");
    const struct {
        std::string_view name, home;
    } rules[] = {
        {"sameHandle", "platform/common/"},
        {"floorToSecond", "platform/common/"},
        {"writeError", "platform/common/"},
        {"writeAll", "platform/common/"},
        {"writeWhole", "platform/common/"},
        {"StopSignalsHeld", "platform/common/"},
        {"STOP_SIGNALS", "platform/common/"},
        {"SignalSafeBuffer", "platform/common/"},
        {"ForwardingSystem", "platform/common/"},
        {"ModelSystem", "platform/sim/model_system"},
        {"splitLine", "platform/sim/sim_words"},
        {"splitWords", "platform/sim/sim_words"},
        {"wordAt", "platform/sim/sim_words"},
        {"zeroFilled", "platform/sim/system_format"},
        {"appendSystemHeader", "platform/record/system_header"},
    };
    for (const auto &rule : rules) {
        SCOPED_TRACE(rule.name);
        int inHome = 0;
        for (const auto &[file, text] : sources) {
            size_t lineNumber = 0;
            for (size_t at = 0; at < text.size(); ++lineNumber) {
                const size_t end = std::min(text.find('\n', at), text.size());
                if (declares(std::string_view(text).substr(at, end - at), rule.name)) {
                    if (file.starts_with(rule.home))
                        ++inHome;
                    else
                        ADD_FAILURE() << file << ":" << lineNumber + 1 << " has a copy";
                }
                at = end + 1;
            }
        }
        EXPECT_GE(inHome, 1);
    }
}

// The limits of the format of system files and recordings are spelled in
// platform/sim/system_format.h alone: the parser, the recording's reader
// and both writers read them there.
TEST(OneHome, TheFormatsLimitsAreDefinedOnce) {
    const std::string home = "platform/sim/system_format.h";
    for (const std::string_view limit :
         {"4'194'304", "999'999'999", "23 * 60 + 59", "9999, 12, 31", "100'000",
          "16 * 1024 * 1024"}) {
        SCOPED_TRACE(limit);
        int found = 0;
        for (const std::string folder : {"platform/sim", "platform/record"})
            for (const auto &[file, text] : sourcesOf(folder))
                if (text.find(limit) != std::string::npos) {
                    ++found;
                    EXPECT_EQ(file, home);
                }
        EXPECT_EQ(found, 1);
    }
}

// The statements of a system file and of a recording's header have one
// grammar, the simulated system's parser: the rest of the platform hands it
// a header to read (parseRecordingHeader) and never reads one as a system
// file's text of its own making.
TEST(OneHome, TheStatementsAreReadByTheSimulatedSystemsParserAlone) {
    for (const auto &[file, text] : sourcesOf("platform")) {
        if (file.starts_with("platform/sim/")) continue;
        EXPECT_EQ(text.find("parseSystemText("), std::string::npos) << file;
    }
}

// Whether a literal is a piece of a line as a writer writes it: a field's
// key and '=' at its end (before an opening quote at most), after at most
// one word (" pri2=", "process cpu=", " start=\\""). Messages and
// comments that name a field take more words.
bool writesField(std::string_view literal, std::string_view key) {
    if (literal.ends_with('\\')) literal.remove_suffix(1);
    if (!literal.ends_with(std::string(key) + "=")) return false;
    std::string_view before = literal.substr(0, literal.size() - key.size() - 1);
    if (!before.empty() && before.back() != ' ') return false;
    while (!before.empty() && before.front() == ' ') before.remove_prefix(1);
    while (!before.empty() && before.back() == ' ') before.remove_suffix(1);
    return before.find(' ') == std::string_view::npos;
}

// The fields of a process are written through the format's table alone: no
// other file of the simulated system or the recorder writes a field's key.
TEST(OneHome, TheProcessFieldsAreWrittenThroughTheirTableAlone) {
    const std::string home = "platform/sim/system_fields.h";
    for (const std::string folder : {"platform/sim", "platform/record"})
        for (const auto &[file, text] : sourcesOf(folder)) {
            if (file == home) continue;
            for (const std::string &literal : literals(text))
                for (const platform::sim::FieldSpec &spec : platform::sim::PROCESS_FIELDS)
                    EXPECT_FALSE(writesField(literal, spec.key))
                        << file << " spells \"" << literal << "\"";
        }
    const struct {
        std::string_view literal, key;
        bool writes;
    } pieces[] = {
        {" pri2=", "pri2", true},
        {"process cpu=", "cpu", true},
        {" start=\\", "start", true},
        {" base=", "pin", false},
        {"a change without cputime= and read=", "read", false},
    };
    for (const auto &piece : pieces)
        EXPECT_EQ(writesField(piece.literal, piece.key), piece.writes) << piece.literal;
}

}  // namespace
