// What the tests of --record share: a command's words put together, and
// the names that a folder holds.
#pragma once

#include <algorithm>
#include <dirent.h>
#include <string>
#include <vector>

namespace recorded_runs {

inline std::vector<std::string> concat(std::vector<std::string> a,
                                       const std::vector<std::string> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The names in dir, sorted, without "." and "..".
inline std::vector<std::string> entries(const std::string &dir) {
    std::vector<std::string> names;
    DIR *d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent *e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.push_back(e->d_name);
    ::closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace recorded_runs
