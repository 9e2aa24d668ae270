// Files for tests: reading and writing whole files, a fresh directory, and
// the path of a file of the source tree.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>

inline std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void writeFile(const std::string &path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Readable by every user, so that a test may run the program as another.
inline std::string temporaryDirectory() {
    char pattern[] = "/tmp/mirador-test-XXXXXX";
    const char *made = ::mkdtemp(pattern);
    if (made == nullptr) std::abort();
    ::chmod(made, 0755);
    return made;
}

// A file name as the program's messages quote it: whole up to 120 bytes;
// a longer one as its start up to the last slash of its first 16 bytes,
// "...", and its end, from the first slash of its last 117 bytes less that
// start; every byte outside printable ASCII as '?'.
inline std::string quotedName(std::string_view name) {
    std::string shown(name);
    if (name.size() > 120) {
        std::string_view head = name.substr(0, 16);
        if (head.rfind('/') != std::string_view::npos) head = head.substr(0, head.rfind('/') + 1);
        std::string_view tail = name.substr(name.size() - (117 - head.size()));
        if (tail.find('/') != std::string_view::npos) tail = tail.substr(tail.find('/'));
        shown = std::string(head) + "..." + std::string(tail);
    }
    for (char &c : shown)
        if (c < 0x20 || c > 0x7e) c = '?';
    return shown;
}

inline std::string sourcePath(const std::string &relative) {
    return std::string(MIRADOR_SOURCE_DIR) + "/" + relative;
}
