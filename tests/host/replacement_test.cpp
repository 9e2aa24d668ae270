// A disk file replaced whole: the new content takes the name in one step, or
// not at all when the run stops before its end; its file's permissions are
// the old one's; nothing is left beside it.
#include "platform/host/host_files.h"
#include "platform/system.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct Folder {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("mirador-replace-" + std::to_string(::getpid()));
    Folder() { std::filesystem::create_directories(dir); }
    ~Folder() { std::filesystem::remove_all(dir); }
    std::string path(const std::string &name) const { return (dir / name).string(); }
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto &entry : std::filesystem::directory_iterator(dir))
            found.push_back(entry.path().filename().string());
        return found;
    }
};

std::string contentsOf(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::unique_ptr<platform::File> openEdit(const std::string &path) {
    std::unique_ptr<platform::File> file;
    EXPECT_EQ(platform::hostOpenEdit({path, false}, true, file), FERR_OK);
    return file;
}

void writeLines(platform::File &file, std::initializer_list<std::string_view> lines) {
    for (std::string_view line : lines)
        ASSERT_EQ(file.writeLine(line.data(), static_cast<int16_t>(line.size())), FERR_OK);
}

TEST(Replacement, EachNewContentTakesTheNameWholeAndKeepsItsPermissions) {
    const Folder folder;
    const std::string path = folder.path("node.prom");
    std::ofstream(path) << "old\n";
    ::chmod(path.c_str(), 0640);
    auto file = openEdit(path);
    for (const std::string round : {"first", "second"}) {
        ASSERT_EQ(file->beginReplacement(), FERR_OK);
        // A line bigger than the buffer goes out by itself, to the new file.
        writeLines(*file, {round, std::string(20000, 'x'), "# EOF"});
        EXPECT_EQ(contentsOf(path).substr(0, 3), round == "first" ? "old" : "fir");
        ASSERT_EQ(file->endReplacement(), FERR_OK);
        EXPECT_EQ(contentsOf(path), round + "\n" + std::string(20000, 'x') + "\n# EOF\n");
        EXPECT_EQ(folder.names(), std::vector<std::string>{"node.prom"});
    }
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// The stop's own work, also a stop by signal: the unfinished content goes.
TEST(Replacement, AStopBeforeTheEndLeavesTheOldContent) {
    const Folder folder;
    const std::string path = folder.path("node.prom");
    auto file = openEdit(path);
    ASSERT_EQ(file->beginReplacement(), FERR_OK);
    writeLines(*file, {"whole"});
    ASSERT_EQ(file->endReplacement(), FERR_OK);
    ASSERT_EQ(file->beginReplacement(), FERR_OK);
    writeLines(*file, {"half"});
    EXPECT_EQ(folder.names().size(), 2u);  // the name and the new content's file
    file->atStop();
    EXPECT_EQ(folder.names(), std::vector<std::string>{"node.prom"});
    EXPECT_EQ(contentsOf(path), "whole\n");
    file.reset();
    EXPECT_EQ(contentsOf(path), "whole\n");
}

// Standard output has no name to replace: the contents follow each other.
TEST(Replacement, StandardOutputTakesTheContentsAsTheyCome) {
    const Folder folder;
    const std::string path = folder.path("out.txt");
    const int saved = ::dup(STDOUT_FILENO);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, STDOUT_FILENO);
    ::close(fd);
    {
        std::unique_ptr<platform::File> file;
        ASSERT_EQ(platform::hostOpenEdit({"", true}, false, file), FERR_OK);
        for (const char *content : {"one", "two"}) {
            EXPECT_EQ(file->beginReplacement(), FERR_OK);
            writeLines(*file, {content});
            EXPECT_EQ(file->endReplacement(), FERR_OK);
        }
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    EXPECT_EQ(contentsOf(path), "one\ntwo\n");
}

}  // namespace
