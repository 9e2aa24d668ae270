#include "platform/sim/sim_file_parser.h"

#include "platform/common/quoting.h"
#include "platform/common/zstd_frames.h"
#include "platform/sim/sim_parser.h"
#include "platform/sim/sim_words.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sim {

namespace parsing {

bool Parser::run(std::string_view text) {
    const size_t most = systemFileBytesMost(declaredCapacity(text));
    if (text.size() > most) {
        error_ = label_ + ": larger than " + std::to_string(most) +
                 " bytes, the most that a system file may hold";
        return false;
    }
    while (!text.empty()) {
        ++line_;
        const size_t end = text.find('\n');
        const std::string_view content = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (header_ != nullptr && line_ == 1) {
            // A line that does not split is no "recording N" either.
            std::string open;
            if (!splitWords(content, words_, open)) words_.clear();
            if (!recording()) return false;
            continue;
        }
        // A CR that does not stand right before the LF: a file written
        // with CR alone as its line end reads as one long line.
        const size_t cr = content.find('\r');
        if (cr != std::string_view::npos && cr + 1 < content.size())
            return fail("the line ends are CR alone; a system file's lines end with LF or "
                        "CR LF");
        if (content.size() > MAX_SYSTEM_LINE_BYTES)
            return fail("line longer than " + std::to_string(MAX_SYSTEM_LINE_BYTES) +
                        " bytes");
        std::string problem;
        if (!splitWords(content, words_, problem)) return fail(problem);
        if (!words_.empty() && !statement()) return false;
    }
    return finish();
}

bool Parser::fail(const std::string &what) {
    error_ = label_ + ":" + std::to_string(line_) + ": " + what;
    return false;
}

// The statements of a system file, each read by the member of its keyword
// (a recording's header reads its node statement its own way).
bool Parser::statement() {
    static constexpr bool (Parser::*READERS[])() = {
        &Parser::node,     &Parser::os,        &Parser::processors, &Parser::capacity,
        &Parser::layout,   &Parser::names,     &Parser::clock,      &Parser::terminal,
        &Parser::breakKey, &Parser::message,   &Parser::process,    &Parser::processes,
        &Parser::result,   &Parser::recording, &Parser::interval,
    };
    // A recording's block lines are its reader's, never a file's statements.
    static_assert(std::size(READERS) == static_cast<size_t>(Statement::interval) + 1,
                  "a reader for each statement of a file");
    const StatementSpec *spec = statementNamed(words_[0], header_ != nullptr);
    if (spec == nullptr) return fail("unknown keyword " + quoted(words_[0]));
    if (header_ != nullptr && spec->statement == Statement::node) return recordedNode();
    return (this->*READERS[static_cast<size_t>(spec->statement)])();
}

// Start times from the clock, which may be given anywhere in the file,
// and each processor's processes by PIN.
bool Parser::finish() {
    model_.processes.resize(static_cast<size_t>(model_.processors));
    for (std::vector<Process> &list : model_.processes) {
        for (Process &process : list) {
            if (process.creationTime == START_FROM_CLOCK)
                process.creationTime = model_.clockLocal + process.from;
            process.creationTime -= process.ownOffset ? process.startOffset : model_.clockOffset;
            if (process.ownOffset && process.startOffset != model_.clockOffset)
                model_.startOffsets.emplace_back(process.creationTime, process.startOffset);
        }
        std::sort(list.begin(), list.end(), [](const Process &a, const Process &b) {
            if (a.pin != b.pin) return a.pin < b.pin;
            if (a.from != b.from) return a.from < b.from;
            return a.serial < b.serial;
        });
    }
    std::sort(model_.startOffsets.begin(), model_.startOffsets.end());
    return true;
}

}  // namespace parsing

using parsing::Parser;


// error is written only on failure; on success it keeps what the caller had in it.
bool parseSystemText(std::string_view text, const std::string &label, SystemModel &model,
                     std::string &error) {
    Parser parser(label, model);
    if (parser.run(text)) return true;
    error = parser.error();
    return false;
}

bool parseRecordingHeader(std::string_view text, const std::string &label, SystemModel &model,
                          RecordingHeader &header, std::string &error) {
    header = {};
    Parser parser(label, model, &header);
    const bool read = parser.run(text);
    if (!header.isRecording) {
        error = fileNameForMessage(label) + ": no recording (its first line is no 'recording N')";
        return false;
    }
    if (!read) error = parser.error();
    return read;
}

bool readSystemFile(const std::string &path, SystemModel &model, std::string &error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = fileNameForMessage(path) + ": cannot open: " + std::strerror(errno);
        return false;
    }
    const bool read = readSystemFile(fd, path, model, error);
    ::close(fd);
    return read;
}

bool readSystemFile(int fd, const std::string &path, SystemModel &model, std::string &error) {
    // Whatever the file is (a regular file, a pipe, a device that never
    // ends), no more is read than one byte past what a system file may
    // hold: enough to refuse it. A file whose first bytes declare a larger
    // node may hold as much as that node's processes take.
    size_t mostRead = MAX_SYSTEM_FILE_BYTES + 1;
    struct stat info {};
    size_t expected = 65536;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode))
        expected = std::min(static_cast<size_t>(info.st_size) + 1, mostRead);
    std::string text(expected, '\0');
    size_t got = 0;
    int readError = 0;
    for (bool more = true; more && got < mostRead;) {
        if (got == text.size()) text.resize(std::min(text.size() * 2, mostRead));
        const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
        if (n > 0) {
            got += static_cast<size_t>(n);
        } else if (n == 0) {
            more = false;
        } else if (errno != EINTR) {
            readError = errno;
            more = false;
        }
        if (got == mostRead && mostRead == MAX_SYSTEM_FILE_BYTES + 1)
            mostRead = systemFileBytesMost(declaredCapacity(std::string_view(text.data(), got))) + 1;
    }
    if (readError != 0) {
        error = fileNameForMessage(path) + ": cannot read: " + std::strerror(readError);
        return false;
    }
    text.resize(got);
    // A system file written compressed (a one-shot recording to a name
    // ending in .zst) is read as the text it holds, to the same bound.
    if (zstd::startsFrame(text)) {
        std::string plain, why;
        if (!zstd::decompress(text, MAX_SYSTEM_FILE_BYTES, plain, why)) {
            error = fileNameForMessage(path) + ": cannot read: " + why;
            return false;
        }
        text = std::move(plain);
    }
    return parseSystemText(text, path, model, error);
}

}  // namespace platform::sim

