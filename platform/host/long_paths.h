// Paths of any length. The kernel takes at most PATH_MAX bytes in one call;
// a longer path is walked a piece at a time, each piece (whole components,
// under the limit) opened as a directory relative to the one before, and
// the last piece is then opened or looked at relative to that directory.
// A path within the limit goes to the kernel as it is.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

namespace platform::host {

// As open(2) and stat(2): -1 with errno set on failure.
int openAnyPath(const std::string &path, int flags, mode_t mode = 0);
int statAnyPath(const std::string &path, struct stat &status);

}  // namespace platform::host
