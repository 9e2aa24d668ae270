/*
 * Finds the header, single blocks and the last whole block of a recording by reading only the
 * pieces it needs. A block opens with a snapshot or pass line and closes with an end line that
 * repeats its number and gives its byte count and checksum; the helpers here read those lines, and
 * the public functions search for them. findHeaderEnd comes first: it gives the offset where
 * blocks begin and sets on the RecordingBytes the size bound that readWholeBlock later reads back.
 * findLastWholeBlock goes backwards over end lines and has readWholeBlock prove each candidate,
 * while findBlockFrom goes forwards and trusts a first line alone.
 */
#include "platform/record/recording_scan.h"

#include "platform/record/recording_format.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_values.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_format.h"
#include "platform/sim/system_statements.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::record {

namespace {

// One read's worth of bytes, and also the most that findHeaderEnd looks at, so a header has to fit
// within it.
constexpr size_t CHUNK = 65536;

// The whole text must be the number: "12x" fails because from_chars stops at the x, and an empty
// text fails with an error of its own.
bool number(std::string_view text, int64_t &value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

using sim::keywordOf;
using sim::Statement;
using sim::wordAt;

// Whether line begins with the keyword of statement and a blank.
bool begins(std::string_view line, Statement statement) {
    // The strict size comparison guarantees that the byte after the keyword exists before it is
    // looked at.
    const std::string_view keyword = keywordOf(statement);
    return line.size() > keyword.size() && line.starts_with(keyword) && line[keyword.size()] == ' ';
}

// The block's first line: "snapshot K ..." or "pass K ... snap=O".
bool firstLine(std::string_view line, BlockPlace &place) {
    // The caller sets place.start before the call, since a snapshot copies it into snapshotAt.
    const std::string_view keyword = wordAt(line, 0);
    place.snapshot = keyword == keywordOf(Statement::snapshotLine);
    if (!place.snapshot && keyword != keywordOf(Statement::passLine)) return false;
    if (!number(wordAt(line, 1), place.number)) return false;
    const std::string_view time = wordAt(line, 2);
    // The size is tested first, so that front, back and the cut between the quotes are valid even
    // for an empty or one-character word.
    if (time.size() < 2 || time.front() != '"' || time.back() != '"' ||
        sim::parseCivilTime(time.substr(1, time.size() - 2), true, place.localTime) !=
            sim::ValueStatus::ok ||
        sim::parseOffset(wordAt(line, 3), place.offset) != sim::ValueStatus::ok)
        return false;
    if (place.snapshot) {
        place.snapshotAt = place.start;
        return true;
    }
    std::string_view word;
    // The words after the offset may come in any order; the first that starts with "snap="
    // decides. A pass without one is refused, as nothing would tell which snapshot it builds on.
    for (size_t k = 4; !(word = wordAt(line, k)).empty(); ++k)
        if (word.starts_with("snap=")) return number(word.substr(5), place.snapshotAt);
    return false;
}

// A cheap test of the keyword only. A line that passes it can still be refused by firstLine.
bool beginsBlock(std::string_view line) {
    return begins(line, Statement::snapshotLine) || begins(line, Statement::passLine);
}

// "end K BYTES CHECKSUM"
bool endLine(std::string_view line, int64_t &k, int64_t &bytes, uint32_t &sum) {
    // Exactly four words are accepted, and the checksum must be exactly eight hexadecimal digits,
    // so an end line cut short within its checksum does not pass.
    if (wordAt(line, 0) != keywordOf(Statement::endLine) || !wordAt(line, 4).empty()) return false;
    const std::string_view hex = wordAt(line, 3);
    if (hex.size() != 8) return false;
    const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), sum, 16);
    return error == std::errc() && end == hex.data() + hex.size() && number(wordAt(line, 1), k) &&
           number(wordAt(line, 2), bytes);
}

}  // namespace

// The offset advances over whole lines only, so an unfinished last line is cut from header. With
// no block line in the chunk, the header ends after the chunk's last line break; an empty file
// gives 0.
bool findHeaderEnd(RecordingBytes &file, int64_t &headerEnd, std::string &header, std::string &error) {
    if (!file.read(0, CHUNK, header, error)) return false;
    size_t at = 0;
    for (bool first = true; at < header.size(); first = false) {
        const size_t end = header.find('\n', at);
        if (end == std::string::npos) break;  // a header longer than this is no recording's
        // The first line is never taken for a block's, whatever it says.
        if (!first && beginsBlock(std::string_view(header).substr(at, end - at))) break;
        at = end + 1;
    }
    header.resize(at);
    headerEnd = static_cast<int64_t>(at);
    // A declared capacity below the default is raised to it and one above the maximum is lowered,
    // so a wrong header can neither shrink nor inflate the bound on blocks beyond these.
    file.boundBlocks(blockBytesMost(std::clamp<int64_t>(sim::declaredCapacity(header), DEFAULT_CAPACITY, MAX_CAPACITY)));
    return true;
}

// The return value tells only whether the bytes could be read. What the parser finds wrong goes to
// head.fault, so a caller has to look at both.
bool readHead(RecordingBytes &file, const std::string &label, RecordingHead &head, std::string &error) {
    head = {};
    std::string header;
    if (!findHeaderEnd(file, head.headerEnd, header, error)) return false;
    sim::RecordingHeader own;
    sim::parseRecordingHeader(header, label, head.model, own, head.fault);
    head.isRecording = own.isRecording;
    head.version = own.version;
    head.node = std::move(own.node);
    head.interval = own.interval;
    return true;
}

// Reads from start in growing pieces until the end line turns up, then checks it. On success text
// holds the block without its end line; on failure text may hold whatever was read last, so only
// reason is of use.
bool readWholeBlock(RecordingBytes &file, int64_t start, int64_t limit, std::string &text, BlockPlace &place,
                    std::string &reason) {
    place = {};
    place.start = start;
    size_t want = CHUNK;
    size_t searched = 0;
    for (;;) {
        // A start at or past limit gives no room, so nothing is asked for and the block fails as
        // cut off.
        const size_t room = static_cast<size_t>(std::max<int64_t>(limit - start, 0));
        const size_t count = std::min(want, room);
        std::string error;
        if (!file.read(start, count, text, error)) {
            reason = "cannot read: " + error;
            return false;
        }
        const size_t firstEnd = text.find('\n');
        if (firstEnd == std::string::npos) {
            reason = "the block's first line is cut off";
            return false;
        }
        if (!firstLine(std::string_view(text).substr(0, firstEnd), place)) {
            reason = "no block begins there";
            return false;
        }
        // Each round reads again from start, so offsets found earlier still hold: the search
        // resumes at the first line not yet complete instead of going over all lines again.
        size_t at = searched > 0 ? searched : firstEnd + 1;
        while (at < text.size()) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) break;
            const std::string_view line(text.data() + at, end - at);
            if (begins(line, Statement::endLine)) {
                int64_t k = 0, bytes = 0;
                uint32_t sum = 0;
                // The byte count covers everything before the end line. Where that line begins 300
                // bytes into the block it must say 300, repeat the K of the first line, and carry
                // the checksum of those 300 bytes.
                if (!endLine(line, k, bytes, sum) || k != place.number ||
                    bytes != static_cast<int64_t>(at) ||
                    checksumOf(std::string_view(text).substr(0, at)) != sum) {
                    reason = "its end line does not match what it holds";
                    return false;
                }
                place.end = start + static_cast<int64_t>(end + 1);
                text.resize(at);
                return true;
            }
            // Another block's first line before any end line means that writing stopped inside
            // this one.
            if (beginsBlock(line)) {
                reason = "it has no end line";
                return false;
            }
            at = end + 1;
        }
        searched = at;
        // A short read, or one that already covered all the room, means that asking for more would
        // bring nothing new.
        if (text.size() < count || count == room) {
            reason = "it has no end line: the file ends inside it";
            return false;
        }
        // A block, its end line included, holds no more than the node's bound.
        const size_t MOST = file.blockBytesMost() + 256;
        if (want >= MOST) {
            reason = "it is larger than " + std::to_string(file.blockBytesMost()) + " bytes";
            return false;
        }
        // The sizes asked for go 65536, 262144, 1048576 and so on, with the last one cut to MOST.
        want = std::min(want * 4, MOST);
    }
}

bool findBlockFrom(RecordingBytes &file, int64_t offset, int64_t limit, BlockPlace &place, std::string &error) {
    place = {};
    std::string text;
    int64_t at = offset;
    // The line that holds offset is skipped unless offset begins it.
    bool lineStart = false;
    // The byte before offset decides: for offset 100, byte 99 must be a line break for a line to
    // begin at 100.
    if (offset > 0) {
        if (!file.read(offset - 1, 1, text, error)) return false;
        lineStart = !text.empty() && text[0] == '\n';
    } else {
        lineStart = true;
    }
    while (at < limit) {
        const size_t count = static_cast<size_t>(std::min<int64_t>(CHUNK, limit - at));
        if (!file.read(at, count, text, error)) return false;
        // The end of the file is no error: the answer is true with start still -1.
        if (text.empty()) return true;
        size_t position = 0;
        if (!lineStart) {
            const size_t end = text.find('\n');
            // Still inside the line that holds offset, so the whole piece is dropped and lineStart
            // stays false for the next.
            if (end == std::string::npos) {
                at += static_cast<int64_t>(text.size());
                continue;
            }
            position = end + 1;
            lineStart = true;
        }
        while (position < text.size()) {
            const size_t end = text.find('\n', position);
            if (end == std::string::npos) break;
            const std::string_view line(text.data() + position, end - position);
            if (beginsBlock(line)) {
                place.start = at + static_cast<int64_t>(position);
                // A line with a block's keyword that does not read as one is passed over.
                // Resetting start keeps it from being reported if nothing better follows.
                if (!firstLine(line, place)) place.start = -1;
                if (place.start >= 0) return true;
            }
            position = end + 1;
        }
        if (position == 0) return true;  // a line longer than a chunk: no block line
        // The next read starts just after the last line break seen, so a line cut by the chunk's
        // end is read again from its beginning.
        at += static_cast<int64_t>(position);
    }
    return true;
}

// Only a failed read of a search chunk gives false. A candidate that readWholeBlock refuses, for
// whatever reason, just sends the search further back.
bool findLastWholeBlock(RecordingBytes &file, const RecordingHead &head, BlockPlace &last, std::string &torn,
                        std::string &error) {
    last = {};
    torn.clear();
    const int64_t size = file.size();
    // Back from the end, a chunk at a time, to the last end line of a whole
    // block; everything after it is a torn block. Each chunk ends where a
    // line begins, and a line that begins before the chunk is left to the
    // next one.
    int64_t to = size;
    std::string text;
    while (to > head.headerEnd) {
        const int64_t from = std::max<int64_t>(head.headerEnd, to - static_cast<int64_t>(CHUNK));
        if (!file.read(from, static_cast<size_t>(to - from), text, error)) return false;
        size_t lineEnd = text.rfind('\n');
        while (lineEnd != std::string::npos) {
            // For a break at 0, lineEnd - 1 would wrap round to the largest size_t and rfind would
            // start over from the end of the text.
            const size_t previous = lineEnd == 0 ? std::string::npos : text.rfind('\n', lineEnd - 1);
            if (previous == std::string::npos && from != head.headerEnd) break;
            const size_t lineStart = previous == std::string::npos ? 0 : previous + 1;
            const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
            int64_t k = 0, bytes = 0;
            uint32_t sum = 0;
            const int64_t lineAt = from + static_cast<int64_t>(lineStart);
            // The count says where the block began: an end line at byte 5000 with a count of 1200
            // points to 3800. A count that reaches back into the header is refused before anything
            // is read.
            if (begins(line, Statement::endLine) && endLine(line, k, bytes, sum) &&
                bytes <= lineAt - head.headerEnd) {
                std::string block, reason;
                BlockPlace place;
                // The block must close with this very line: at byte 5000 with 24 characters,
                // place.end has to be 5025.
                if (readWholeBlock(file, lineAt - bytes, size, block, place, reason) &&
                    place.end == lineAt + static_cast<int64_t>(line.size()) + 1) {
                    last = place;
                    if (place.end < size)
                        torn = "the " + std::to_string(size - place.end) + " bytes from byte " +
                               std::to_string(place.end) + " are no whole block";
                    return true;
                }
            }
            lineEnd = previous;
        }
        if (from == head.headerEnd) break;
        // A chunk that holds no whole line (the zeros a power cut leaves
        // where the file's size reached the disk before its data, however
        // long) holds no end line either: the search goes on before it.
        const size_t firstBreak = text.find('\n');
        // The next chunk ends after this one's first break, so the line left over is read whole:
        // from 100000 with a break at 40, to becomes 100041. Where the only break is the chunk's
        // last byte, that would leave to unchanged and the loop would not end, so to goes back to
        // from.
        const bool wholeLine = firstBreak != std::string::npos && from + static_cast<int64_t>(firstBreak) + 1 < to;
        to = wholeLine ? from + static_cast<int64_t>(firstBreak) + 1 : from;
    }
    // No whole block was found, so last.start stays -1 and all that follows the header counts as
    // torn. A file that ends with its header leaves torn empty.
    if (size > head.headerEnd)
        torn = "the " + std::to_string(size - head.headerEnd) + " bytes from byte " +
               std::to_string(head.headerEnd) + " are no whole block";
    return true;
}

}  // namespace platform::record
