// The file that receives a recording. Its name is checked, and the
// temporary file that will take the name is made, when the run starts, so
// that what can be known to fail (a name that is no regular file, the OUT
// file itself, a file this user may not replace, a folder where nothing can
// be made) fails before anything is measured. The recording is written once
// at the end, into the temporary file, which then takes the name, so that no
// reader ever finds half a recording under it.
#pragma once

#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace platform::record {

// Where a file is, or would be made: the file itself when it exists, and
// the folder that holds (or would hold) its name, with the name there. Two
// of them are one file when both exist as one file, or when neither exists
// and both would be made under one name in one folder.
struct FileIdentity {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    bool placeKnown = false;  // folderDevice, folderInode and entry are known
    dev_t folderDevice = 0;
    ino_t folderInode = 0;
    std::string entry;
};

// Whether a and b are one file (see FileIdentity).
bool sameFile(const FileIdentity &a, const FileIdentity &b);

// A name as opening it for writing finds it: a symbolic link at its end is
// followed, also one that points at a file that does not exist yet (which
// the opening creates).
FileIdentity identityOfName(const std::string &name);
// The file behind a descriptor (standard output that the shell redirected).
FileIdentity identityOfDescriptor(int fd);

// Whether path can receive a recording of a run whose OUT file is out: it
// is not the OUT file (by name, link or descriptor), and it does not exist,
// or force is given and it is a regular file that this user may replace
// (a device, a FIFO, a socket, a symbolic link or a folder is never
// replaced) and that no recorder holds (see openRecordingFile); its folder
// can take a new file. What force does not overcome is said before "File
// exists (--force replaces it)". Looks only: it makes and changes nothing.
// Returns an empty text, or the reason.
std::string checkRecordFile(const std::string &path, bool force, const FileIdentity &out);

// The same checks of the first file of a cycle run's recording, which
// appends to a file that exists: whether it may, and whether another
// recorder holds it, are found when it is opened and held (see
// openRecordingFile and RecordingAppender::begin).
std::string checkAppendedFile(const std::string &path, const FileIdentity &out);

// The run's own files, which no file of its recording may be.
struct RunFiles {
    FileIdentity out;
    std::vector<FileIdentity> system;  // the system files a simulated run or a replay reads; none on the host
};

// Opens name to append a cycle's recording to it, into fd: never through a
// symbolic link at its end (a new file is made only where no file of that
// name exists, and created says so), only a regular file that is neither of
// the run's own files and not another user's in a folder with the sticky
// bit; then held for this run alone by an exclusive lock, which the kernel
// lets go at any end of the process. Returns an empty text, or the reason
// (nothing is left open).
std::string openRecordingFile(const std::string &name, const RunFiles &own, int &fd, bool &created);

// The new file, beside the recording's name, that the recording is written
// into and that then takes the name.
class TemporaryRecord {
public:
    TemporaryRecord() = default;
    ~TemporaryRecord();
    TemporaryRecord(const TemporaryRecord &) = delete;
    TemporaryRecord &operator=(const TemporaryRecord &) = delete;

    // Makes it, empty, in path's folder, under a name that cannot be
    // guessed (a random part; made only where no file of that name exists,
    // and tried again under another when one does). Returns an empty text,
    // or the reason.
    std::string make(const std::string &path);

    // Writes text into it and gives it path's name: without force only while
    // path does not exist, so that a file that appeared during the run is
    // left as it is. The stop signals wait until this is done. The temporary
    // file is gone afterwards in any case. Returns an empty text, or the
    // reason.
    std::string finish(const std::string &path, bool force, std::string_view text);

    // Removes it: the run ends without a recording. Safe in a signal
    // handler.
    void discard();

private:
    int fd_ = -1;
    std::string name_;
};

}  // namespace platform::record
