// Opening a recording for its replay: the file's kind, its header as a
// system file, and the passes --from and --until choose.
#include "platform/record/replay_system.h"

#include "platform/common/quoting.h"
#include "platform/common/zstd_frames.h"
#include "platform/record/replay_backend.h"
#include "platform/sim/sim_file_parser.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

using record::RecordingSequence;
using replay::ReplaySystem;

}  // namespace

bool isRecordingFile(const std::string &path) {
    // A recording is read at any place: only a regular file can be one.
    // Nothing is read from any other file, which the system file reader
    // then reads from its start.
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Enough of a compressed file for its first frame's first words: the
    // frame's header and its first block, which holds up to 128 KiB.
    constexpr size_t FIRST_BLOCK_BYTES = 128 * 1024 + 64;
    std::string start(FIRST_BLOCK_BYTES, '\0');
    ssize_t got;
    do {
        got = ::read(fd, start.data(), start.size());
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    if (got <= 0) return false;
    std::string_view bytes(start.data(), static_cast<size_t>(got));
    std::string text;
    if (zstd::startsFrame(bytes)) {
        text = zstd::decompressStart(bytes, 15);
        bytes = text;
    }
    return bytes.size() > 10 && bytes.substr(0, 15).starts_with("recording ");
}

std::unique_ptr<System> makeReplaySystem(const ReplayOptions &request, std::string &error,
                                         MachineFiles &machineFiles) {
    auto reader = std::make_unique<RecordingSequence>();
    std::string notes;
    if (!reader->open(request.paths, error, notes)) return nullptr;
    writeError(notes);
    notes.clear();
    const std::string &path = request.paths.front();
    sim::SystemModel model;
    if (!sim::parseSystemText(record::systemStatements(reader->head().headerText), path, model, error))
        return nullptr;
    const std::string name =
        fileNameForMessage(path) + (request.paths.size() == 1
                                   ? ""
                                   : " and " + std::to_string(request.paths.size() - 1) + " more");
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
    return std::make_unique<ReplaySystem>(std::move(model), std::move(reader), lastPass,
                                          name,
                                          !request.from.empty() && !request.until.empty(),
                                          machineFiles);
}

}  // namespace platform
