// Opening the files --system names: a recording for its replay, with the
// passes --from and --until choose, or a system file.
#include "platform/record/replay_system.h"

#include "platform/common/quoting.h"
#include "platform/record/replay_backend.h"
#include "platform/sim/sim_system.h"

namespace platform {

namespace {

using record::OpenedFile;
using record::RecordingSequence;
using replay::ReplaySystem;

}  // namespace

// The steps depend on each other: the reader must hold the files before passes can be chosen, and
// must stand at the first chosen pass before the system takes it over. A failure at any step
// returns null.
std::unique_ptr<System> makeReplaySystem(ReplayOptions request, std::string &error,
                                         MachineFiles &machineFiles) {
    const size_t files = request.files.size();
    // Built before request.files is moved into the reader below. Three files that begin with a
    // give "a and 2 more".
    const std::string name =
        fileNameForMessage(files == 0 ? "" : request.files.front().path()) +
        (files <= 1 ? "" : " and " + std::to_string(files - 1) + " more");
    auto reader = std::make_unique<RecordingSequence>();
    std::string notes;
    if (!reader->open(std::move(request.files), error, notes)) return nullptr;
    writeError(notes);
    // choosePasses appends to notes, so without this the opening notes would be written a second
    // time.
    notes.clear();
    // choosePasses counts on at least one pass: it reads pass 0 and takes count() - 1 as the last.
    if (reader->count() == 0) {
        error = name + ": the recording holds no whole pass" +
                (reader->tornTail().empty() ? "" : ": " + reader->tornTail());
        return nullptr;
    }
    record::ChosenPasses passes;
    if (!record::choosePasses(*reader, name, request.from, request.until, passes, error, notes))
        return nullptr;
    if (!reader->goTo(passes.first)) {
        error = reader->error();
        return nullptr;
    }
    writeError(notes);
    const int64_t lastPass = passes.last;
    // The node is the first file's header, read once when it was opened.
    sim::SystemModel model = reader->head().model;
    // The flag is true only when both --from and --until were given.
    return std::make_unique<ReplaySystem>(std::move(model), std::move(reader), lastPass, name,
                                          !request.from.empty() && !request.until.empty(),
                                          machineFiles);
}

bool openSystemFiles(const std::vector<std::string> &paths, std::vector<OpenedFile> &files,
                     std::string &error) {
    // The bound comes before any file is opened.
    if (paths.size() > 1 && !RecordingSequence::fileCountReadable(paths.size(), error)) return false;
    // True does not mean that each file could be opened: for a single file, makeSystemOfFiles
    // finds the failure by its negative fd() and reports openError().
    files = record::openFiles(paths);
    return true;
}

std::unique_ptr<System> makeSystemOfFiles(std::vector<OpenedFile> files, const std::string &from,
                                          const std::string &until, std::string &error,
                                          MachineFiles &machineFiles, bool &replay) {
    // files must not be empty, since front() is read. Two or more files count as a replay before
    // their contents are looked at, so a system file among them gets the message of the loop
    // below.
    replay = files.size() > 1 || files.front().isRecording();
    if (!replay) {
        const OpenedFile &file = files.front();
        if (!from.empty() || !until.empty())
            error = fileNameForMessage(file.path()) + ": no recording: --from and --until are for the replay of one";
        else if (file.fd() < 0)
            error = file.openError();
        else
            return makeSimulatedSystem(file.fd(), file.path(), error, machineFiles);
        return nullptr;
    }
    for (const OpenedFile &file : files)
        if (!file.isRecording()) {
            error = fileNameForMessage(file.path()) +
                    ": no recording: more than one --system file (or a wildcard) names the files of one "
                    "recording";
            return nullptr;
        }
    return makeReplaySystem({std::move(files), from, until}, error, machineFiles);
}

}  // namespace platform
