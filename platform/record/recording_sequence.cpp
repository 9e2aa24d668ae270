/*
 * Joins several recordings into one run of passes and turns a pass number of the whole into a file
 * and a pass within it. open fills the list, sorts it by time, checks that neighbours fit together
 * and gives each file its firstPass and skip, on which every later conversion rests. goTo and
 * forward pick the file, let its reader move, and hand the outcome to settle, which either records
 * damage or makes the pass current through take. Asking for times goes straight to a reader and
 * leaves the current pass alone.
 */
#include "platform/record/recording_sequence.h"

#include "platform/common/quoting.h"

#include <algorithm>
#include <glob.h>
#include <sys/stat.h>

namespace platform::record {

namespace {

// Each file's runs and control groups are numbered apart from the others'
// (a process handle keeps 16 bits of the run).
constexpr uint32_t RUNS_PER_FILE = 128;
// Both numberings fit the 500 files allowed: 500 * 128 = 64000 runs stay below 65536, and 500 *
// 4194304 = 2097152000 control groups stay below the int32_t limit of 2147483647. Raising any of
// the three numbers means checking this again.
constexpr int32_t CGROUPS_PER_FILE = 1 << 22;

// Adding 1000000 to the remainder and dropping the leading 1 keeps its zeros: 1050000 leaves
// 50000, which becomes 1050000, then "050000", and gives "1.050000".
std::string intervalText(int64_t micros) {
    return std::to_string(micros / 1'000'000) +
           (micros % 1'000'000 == 0 ? "" : "." + std::to_string(micros % 1'000'000 + 1'000'000).substr(1));
}

}  // namespace

bool RecordingSequence::fileCountReadable(size_t count, std::string &error) {
    if (count <= MOST_FILES) return true;
    error = "at most " + std::to_string(MOST_FILES) + " files of a recording, not " + std::to_string(count);
    return false;
}

bool RecordingSequence::open(std::vector<OpenedFile> opened, std::string &error, std::string &notes) {
    if (!fileCountReadable(opened.size(), error)) return false;
    const size_t named = opened.size();
    for (OpenedFile &each : opened) {
        // The path is copied first, because the next line gives the opened file away to its
        // reader.
        File file{std::make_unique<RecordingReader>(), each.path()};
        if (!file.reader->open(std::move(each), error)) return false;
        if (file.reader->count() == 0) {
            // A file alone is replayed as the nothing it holds, which says so.
            if (named == 1) files_.push_back(std::move(file));
            else notes += "mirador: " + fileNameForMessage(file.path) + ": holds no whole pass: passed over\n";
            continue;
        }
        // One file alone that holds no pass is the replay's to refuse.
        int64_t firstLocal = 0, firstOffset = 0, lastLocal = 0, lastOffset = 0;
        if (file.reader->count() > 0 &&
            (!file.reader->timesOf(0, firstLocal, firstOffset) ||
             !file.reader->timesOf(file.reader->count() - 1, lastLocal, lastOffset))) {
            error = file.reader->error();
            return false;
        }
        // Local time minus its offset is GMT, so a clock change does not disturb the order: 02:30
        // at +02:00 is 00:30, and 02:10 at +01:00 is 01:10, which is later.
        file.firstInstant = firstLocal - firstOffset;
        file.lastInstant = lastLocal - lastOffset;
        files_.push_back(std::move(file));
    }
    if (files_.empty()) {
        error = "no file of the recording holds a whole pass";
        return false;
    }
    // Files with the same first instant stay in the order they were named.
    std::stable_sort(files_.begin(), files_.end(),
                     [](const File &a, const File &b) { return a.firstInstant < b.firstInstant; });
    const RecordingHead &first = files_.front().reader->head();
    for (size_t i = 0; i < files_.size(); ++i) {
        File &file = files_[i];
        const RecordingHead &head = file.reader->head();
        // Every file is compared with the earliest one, not the first named, so the sort has to
        // come before this.
        if (head.node != first.node || head.interval != first.interval) {
            error = fileNameForMessage(file.path) + ": a recording of " + quoted(head.node) + " every " +
                    intervalText(head.interval) + " s, and " + fileNameForMessage(files_.front().path) +
                    " of " + quoted(first.node) + " every " + intervalText(first.interval) +
                    " s: the files of one recorder only";
            return false;
        }
        // Equal instants are let through: that is the pass which two files share, and joinTo deals
        // with it.
        if (i > 0 && file.firstInstant < files_[i - 1].lastInstant) {
            error = fileNameForMessage(file.path) + " and " + fileNameForMessage(files_[i - 1].path) +
                    " overlap: the files of one recorder, each after the other, only";
            return false;
        }
        // The bases follow the place after sorting: the third file counts its runs from 256 and
        // its control groups from 8388608.
        file.reader->numberFrom(static_cast<uint32_t>(i) * RUNS_PER_FILE,
                                static_cast<int32_t>(i) * CGROUPS_PER_FILE);
        // joinTo sets skip, so it has to run before the passes are counted. Two files of 1440
        // passes that share one begin at 0 and 1440, and the count is 2879.
        if (i > 0 && !joinTo(files_[i - 1], file, error)) return false;
        file.firstPass = count_;
        count_ += file.reader->count() - file.skip;
    }
    return true;
}

// Whether file goes on from the one before: its first interval (after the
// pass they share, where it begins with the one before's last) begins
// within an interval and a half of the one before's end.
bool RecordingSequence::joinTo(const File &before, File &file, std::string &error) {
    int64_t begins = file.firstInstant;
    // A file whose only pass is the shared one keeps it, so that it still adds a pass to the
    // sequence.
    if (begins == before.lastInstant && file.reader->count() > 1) {
        file.skip = 1;
        int64_t local = 0, offset = 0;
        if (!file.reader->timesOf(1, local, offset)) {
            error = file.reader->error();
            return false;
        }
        begins = local - offset;
    }
    // With an interval of 10 s, a file that begins up to 15 s after the last pass before it is
    // joined; a later one starts with a gap.
    file.joined = begins - before.lastInstant <= file.reader->head().interval * 3 / 2;
    return true;
}

// Takes the last file whose firstPass is not above k: with files at 0, 1440 and 2879, pass 1440 is
// in file 1. k must not be negative, as no file would precede it; a k past the end gives the last
// file.
size_t RecordingSequence::fileOf(int64_t k) const {
    const auto after = std::upper_bound(files_.begin(), files_.end(), k,
                                        [](int64_t pass, const File &file) { return pass < file.firstPass; });
    return static_cast<size_t>(after - files_.begin()) - 1;
}

// The pass of file is now the current one: numbered in the sequence, and a
// gap where it is the first of a later file.
bool RecordingSequence::settle(size_t file, bool moved) {
    RecordingReader &reader = *files_[file].reader;
    if (!moved) {
        error_ = reader.error();
        // The reader counts its own passes, so the count is shifted into the sequence: firstPass
        // 1440, skip 1 and 10 readable passes make 1449 the first that cannot be read.
        const int64_t readable = files_[file].firstPass - files_[file].skip + reader.readableCount();
        // Only the earliest damage is kept, so readableCount can shrink but never grow again.
        if (!reader.damage().empty() && readable < unreadableFrom_) {
            unreadableFrom_ = readable;
            damage_ = "pass " + std::to_string(readable) + " cannot be read: " +
                      (files_.size() > 1 ? fileNameForMessage(files_[file].path) + ": " : "") + reader.damage();
        }
        // A reader that met it goes back to a pass it read before.
        if (file == at_ && reader.position() >= 0) take(file);
        // After a failed move into another file, at_ and pass_ stay as they were, and the old
        // file's reader is still in place.
        return false;
    }
    // The old reader is let go only once the new one has moved, and before take changes at_.
    if (file != at_) files_[at_].reader->leave();
    take(file);
    error_.clear();
    return true;
}

void RecordingSequence::take(size_t file) {
    at_ = file;
    pass_ = files_[file].reader->pass();
    // pass_.number is still the file's own here, so it is compared with skip, the first pass used
    // of that file. Renumbering has to come after this test.
    if (file > 0 && pass_.number == files_[file].skip) {
        pass_.newFile = true;
        // A gap that the reader itself reported stays, even where the files join.
        pass_.gap = pass_.gap || !files_[file].joined;
    }
    // Undoes localPass: with firstPass 1440 and skip 1, the file's pass 1 becomes pass 1440.
    pass_.number += files_[file].firstPass - files_[file].skip;
}

bool RecordingSequence::goTo(int64_t k) {
    error_.clear();
    // Out of range gives false with an empty error and moves nothing. The range ends before the
    // first pass known to be unreadable.
    if (k < 0 || k >= readableCount()) return false;
    const size_t file = fileOf(k);
    return settle(file, files_[file].reader->goTo(localPass(file, k)));
}

bool RecordingSequence::forward(int64_t passes) {
    error_.clear();
    if (passes < 1) return false;
    // A negative number means that no pass is current yet; then a single step goes to the first
    // pass and a longer one is refused.
    if (pass_.number < 0) return passes == 1 && first();
    const int64_t target = pass_.number + passes;
    if (target >= readableCount()) return false;
    const size_t file = fileOf(target);
    RecordingReader &reader = *files_[file].reader;
    // Into another file: its processes are all new there.
    return settle(file, file == at_ ? reader.forward(passes) : reader.goTo(localPass(file, target)));
}

// By this division numbers 1 to 4194304 belong to file 0 and 4194305 begins file 1. Zero and
// negative numbers go to file 0's reader as they are, and a number beyond the last file gives an
// empty name.
std::string_view RecordingSequence::cgroupName(int32_t number) const {
    const auto file = static_cast<size_t>(std::max(number - 1, 0) / CGROUPS_PER_FILE);
    return file < files_.size() ? files_[file].reader->cgroupName(number) : std::string_view();
}

bool RecordingSequence::timeOf(int64_t k, int64_t &localTime) {
    int64_t offset = 0;
    return timesOf(k, localTime, offset);
}

bool RecordingSequence::timesOf(int64_t k, int64_t &localTime, int64_t &offset) {
    // The limit is count_, not readableCount, so times can be asked for beyond a damaged pass.
    if (k < 0 || k >= count_) return false;
    const size_t at = fileOf(k);
    const File &file = files_[at];
    if (file.reader->timesOf(localPass(at, k), localTime, offset)) return true;
    error_ = file.reader->error();
    return false;
}

bool recordingFileNames(const std::vector<std::string> &names, std::vector<std::string> &paths,
                        std::string &error) {
    paths.clear();
    for (const std::string &name : names) {
        struct stat status {};
        // A name without a wildcard is passed on unchecked. One with a wildcard that is itself an
        // existing file, such as "a[1].sys", is taken literally and not expanded.
        if (name.find_first_of("*?[") == std::string::npos || ::stat(name.c_str(), &status) == 0) {
            paths.push_back(name);
            continue;
        }
        glob_t found{};
        // GLOB_ERR makes a directory that cannot be read a failure, where glob would otherwise
        // pass over it and return fewer files.
        const int result = ::glob(name.c_str(), GLOB_ERR, nullptr, &found);
        if (result == 0)
            for (size_t i = 0; i < found.gl_pathc; ++i) paths.emplace_back(found.gl_pathv[i]);
        ::globfree(&found);
        // The matches are already copied into strings and glob's memory is released by now, on
        // success and failure alike. On failure paths may still hold the names handled before.
        if (result != 0) {
            error = fileNameForMessage(name) + (result == GLOB_NOMATCH ? ": the pattern matches no file"
                                                                  : ": the pattern cannot be read");
            return false;
        }
    }
    return true;
}

}  // namespace platform::record
