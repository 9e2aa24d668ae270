// The files of one recorder read as one recording: a recorder that makes a
// file a day (--record /var/lib/mirador/%Y-%m-%d.sys) leaves a recording in
// many files, and a replay of a week names them all (--system given more
// than once, or a quoted wildcard that the program expands).
//
// The files are put in the order of their first passes, whatever order
// they were named in, and numbered one after the other: pass k of the
// sequence is a pass of one file. A file begins with a snapshot, its
// processes numbered on their own (the pass is newFile). Where it follows
// the file before within an interval and a half (a recorder that went on
// into the next day's file) the interval between the two files is one
// like any other, its processes the same as before it by their PIN and
// start; otherwise the file's first pass is a gap, as a restart within a
// file is: no interval ends there. A file that begins with the very pass
// the one before ended with has that pass once. Files of another node or
// interval, or that overlap, are refused. One file is read at a time: the
// one left gives its memory back.
//
// The moves and answers are a RecordingReader's (see recording_reader.h).
#pragma once

#include "platform/record/recording_reader.h"

#include <memory>
#include <string>
#include <vector>

namespace platform::record {

class RecordingSequence {
public:
    // Reads the opened files (each its reader's from here); false, with a
    // message naming the file, when one is no recording this program
    // reads, or not one of the first's recorder. A file that holds no
    // whole pass is passed over, with a line in notes.
    bool open(std::vector<OpenedFile> files, std::string &error, std::string &notes);
    // Whether a recording of count files is read; false with a message
    // when there are more than it reads, which need not be opened at all.
    static bool fileCountReadable(size_t count, std::string &error);

    const RecordingHead &head() const { return files_.front().reader->head(); }
    int64_t count() const { return count_; }
    // The last file's torn tail (see RecordingReader::tornTail).
    const std::string &tornTail() const { return files_.back().reader->tornTail(); }
    // The passes that can be read, and, once a move met a block that
    // cannot be read, which pass it is, where and why (see
    // RecordingReader::damage).
    int64_t readableCount() const { return std::min(count_, unreadableFrom_); }
    const std::string &damage() const { return damage_; }
    // The file of the current pass (the first before any move).
    const std::string &path() const { return files_[at_].path; }

    bool first() { return goTo(0); }
    bool goTo(int64_t k);
    bool next() { return forward(1); }
    bool forward(int64_t passes);

    int64_t position() const { return pass_.number; }
    const ReplayedPass &pass() const { return pass_; }
    const std::vector<ReplayedProcess> &processes() { return files_[at_].reader->processes(); }
    const std::string &error() const { return error_; }
    std::string_view cgroupName(int32_t number) const;

    // The file that holds pass k (0 for the first), to tell a move into
    // another file.
    size_t fileOf(int64_t k) const;
    // Whether file goes on from the one before it without a gap.
    bool goesOn(size_t file) const { return file > 0 && file < files_.size() && files_[file].joined; }

    bool timeOf(int64_t k, int64_t &localTime);
    bool timesOf(int64_t k, int64_t &localTime, int64_t &offset);

private:
    struct File {
        std::unique_ptr<RecordingReader> reader;
        std::string path;
        int64_t firstPass = 0;  // its first pass's number in the sequence
        int64_t skip = 0;       // 1 where its first pass is the one before's last
        bool joined = false;    // it goes on from the one before without a gap
        int64_t firstInstant = 0;
        int64_t lastInstant = 0;
    };

    bool joinTo(const File &before, File &file, std::string &error);
    bool settle(size_t file, bool moved);
    int64_t localPass(size_t file, int64_t k) const { return k - files_[file].firstPass + files_[file].skip; }
    void take(size_t file);

    static constexpr size_t MOST_FILES = 500;

    std::vector<File> files_;
    size_t at_ = 0;
    int64_t count_ = 0;
    ReplayedPass pass_;
    std::string error_;
    int64_t unreadableFrom_ = INT64_MAX;
    std::string damage_;
};

// The recording files that the names of --system stand for: each name as it
// is, or, where it holds a wildcard (*, ? or [) and names no file itself,
// the files its pattern matches (glob(3): no shell, no other expansion).
// false, with a message, for a pattern that matches nothing.
bool recordingFileNames(const std::vector<std::string> &names, std::vector<std::string> &paths,
                        std::string &error);

}  // namespace platform::record
