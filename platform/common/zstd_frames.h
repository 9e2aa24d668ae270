// Text kept as zstd frames: a recording whose name ends in ".zst" holds
// each block as a frame of its own, so that a block written whole is a
// frame that reads whole, and a frame cut short is known by its length.
// A build without libzstd says so to every call (available() false).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace platform::zstd {

// Whether this build reads and writes zstd.
bool available();

// Whether name asks for a compressed file.
bool wantedFor(std::string_view name);

// Whether bytes begin with a zstd frame's magic number.
bool startsFrame(std::string_view bytes);

// text as one frame, its content size in the frame's header.
bool compress(std::string_view text, std::string &frame, std::string &error);

// The frames of bytes, decompressed one after the other; more than most
// bytes is refused.
bool decompress(std::string_view bytes, size_t most, std::string &text, std::string &error);

// The first count bytes (fewer when there are not so many) that the
// frames of bytes hold; a frame cut short gives what it holds whole.
std::string decompressStart(std::string_view bytes, size_t count);

// Reads count bytes at offset of the file (fewer at its end).
using ReadAt = std::function<bool(int64_t offset, size_t count, std::string &out)>;

// The frame that begins at offset: its length in the file and the size
// of its content, read from its headers alone. false when no whole frame
// begins there (why tells what is there instead).
bool frameAt(const ReadAt &read, int64_t offset, int64_t &length, int64_t &contentSize,
             std::string &why);

}  // namespace platform::zstd
