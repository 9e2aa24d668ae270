// The documents point at one another and at files of the tree: a link that
// names a file that was moved or renamed leaves the reader at a dead end.
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// The targets of the Markdown links "[text](target)" of a text.
std::vector<std::string> linkTargets(const std::string &text) {
    std::vector<std::string> targets;
    for (size_t at = text.find("]("); at != std::string::npos; at = text.find("](", at + 2)) {
        const size_t end = text.find(')', at + 2);
        if (end == std::string::npos) break;
        targets.push_back(text.substr(at + 2, end - at - 2));
    }
    return targets;
}

// A link to another site, or within the page, names no file of the tree.
bool namesAFile(const std::string &target) {
    return target.find("://") == std::string::npos && !target.starts_with('#') &&
           !target.starts_with("mailto:");
}

TEST(DocumentLinks, FindsTheTargetsOfALine) {
    EXPECT_EQ(linkTargets("see [a](docs/a.md) and [`b`](../b.h#x), [c](https://c)"),
              (std::vector<std::string>{"docs/a.md", "../b.h#x", "https://c"}));
}

TEST(DocumentLinks, EveryRelativeLinkNamesAFileThatExists) {
    namespace fs = std::filesystem;
    std::vector<fs::path> documents = {sourcePath("README.md"), sourcePath("CONTRIBUTING.md"),
                                       sourcePath("bench/README.md")};
    for (const auto &entry : fs::directory_iterator(sourcePath("docs")))
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    ASSERT_GE(documents.size(), 8u) << "the documents were not found";
    for (const fs::path &document : documents) {
        ASSERT_TRUE(fs::exists(document)) << document;
        for (std::string target : linkTargets(readFile(document))) {
            if (!namesAFile(target)) continue;
            target = target.substr(0, target.find('#'));
            EXPECT_TRUE(fs::exists(document.parent_path() / target))
                << document.filename() << " links to " << target << ", which does not exist";
        }
    }
}

// A control byte in a document is a slip (a "\f" of a font change that
// became a form feed): man and Markdown show it as garbage or drop text.
TEST(DocumentLinks, DocumentsHoldNoControlBytes) {
    namespace fs = std::filesystem;
    std::vector<fs::path> documents = {sourcePath("README.md"), sourcePath("CONTRIBUTING.md"),
                                       sourcePath("bench/README.md"), sourcePath("mirador.1")};
    for (const auto &entry : fs::directory_iterator(sourcePath("docs")))
        if (entry.path().extension() == ".md") documents.push_back(entry.path());
    for (const fs::path &document : documents) {
        const std::string text = readFile(document);
        ASSERT_FALSE(text.empty()) << document;
        size_t line = 1;
        for (const char c : text) {
            if (c == '\n') ++line;
            const auto byte = static_cast<unsigned char>(c);
            EXPECT_FALSE(byte < 0x20 && c != '\n' && c != '\t')
                << document.filename() << ":" << line << " holds byte " << int{byte};
        }
    }
}

}  // namespace
