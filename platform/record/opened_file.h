// A file that --system names, opened once. Its kind is told from the bytes
// read through this descriptor, and the reader of that kind (a recording's,
// or the system file's) reads through the same one: a name that is renamed
// over, or a FIFO, between the two cannot make them two different files.
#pragma once

#include "platform/record/record_file.h"

#include <string>
#include <vector>

namespace platform::record {

class OpenedFile {
public:
    // Opens path to read it. A file that cannot be opened is kept as one,
    // with the reason (openError), and is no recording. A FIFO is waited
    // for (its writer) only where mayWait: one that can only be refused is
    // never waited for.
    explicit OpenedFile(std::string path, bool mayWait = true);
    ~OpenedFile();
    OpenedFile(OpenedFile &&other) noexcept;
    OpenedFile &operator=(OpenedFile &&other) noexcept;
    OpenedFile(const OpenedFile &) = delete;
    OpenedFile &operator=(const OpenedFile &) = delete;

    const std::string &path() const { return path_; }
    // -1 when it could not be opened, or was handed over.
    int fd() const { return fd_; }
    // "NAME: cannot open: why"; empty when it was opened.
    const std::string &openError() const { return openError_; }
    // Whether it begins as a recording does ("recording ", in plain text or
    // in its first zstd frame). A recording is read at any place, so only a
    // regular file can be one; nothing is read of any other, which the
    // system file's reader then reads from its start.
    bool isRecording() const { return recording_; }
    // The file opened, as its descriptor found it when it was opened (also
    // once the descriptor was handed over); none where it was not opened.
    const FileIdentity &identity() const { return identity_; }
    bool isRegular() const { return regular_; }
    // Hands the descriptor over to its new owner, which closes it.
    int release();

private:
    std::string path_;
    int fd_ = -1;
    std::string openError_;
    bool recording_ = false;
    FileIdentity identity_;
    bool regular_ = false;
};

// The files of paths, each opened once, in their order. Several are the
// files of one recording, which only regular files can be: none of them is
// waited for; one alone may be a system file in a FIFO.
std::vector<OpenedFile> openFiles(const std::vector<std::string> &paths);

}  // namespace platform::record
