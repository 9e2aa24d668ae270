/*
 * Packs text into zstd frames and reads it back whole, from its start only, or just as
 * measurements taken through the caller's ReadAt. compress records the content size that
 * decompress and frameAt insist on; decompressStart streams and needs none. Without MIRADOR_ZSTD
 * the same functions exist but refuse.
 */
#include "platform/common/zstd_frames.h"

#if MIRADOR_ZSTD
// The frame header reader is of the library's advanced part (exported by
// the shared library all the same).
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>
#endif

namespace platform::zstd {

namespace {

constexpr std::string_view MAGIC = "\x28\xB5\x2F\xFD";

}  // namespace

bool available() { return MIRADOR_ZSTD != 0; }

bool wantedFor(std::string_view name) { return name.ends_with(".zst"); }

bool startsFrame(std::string_view bytes) { return bytes.starts_with(MAGIC); }

#if MIRADOR_ZSTD

namespace {

// A fast level: a recorder compresses a block every interval, and the
// text of a block repeats itself enough that the fastest level keeps most
// of the gain.
constexpr int LEVEL = 1;
constexpr size_t BLOCK_HEADER_BYTES = 3;
constexpr size_t CHECKSUM_BYTES = 4;

}  // namespace

bool compress(std::string_view text, std::string &frame, std::string &error) {
    // The bound covers text that does not shrink; the frame is trimmed to its real size
    // afterwards. On failure it keeps the scratch size, so only the return value tells whether it
    // holds a frame.
    frame.resize(ZSTD_compressBound(text.size()));
    const size_t size = ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), LEVEL);
    if (ZSTD_isError(size)) {
        error = std::string("zstd: ") + ZSTD_getErrorName(size);
        return false;
    }
    frame.resize(size);
    return true;
}

// Each turn measures, checks and decodes one frame, then drops it from the front of bytes. Empty
// input succeeds with empty text. After a failure text may still hold earlier frames' output.
bool decompress(std::string_view bytes, size_t most, std::string &text, std::string &error) {
    text.clear();
    while (!bytes.empty()) {
        const size_t length = ZSTD_findFrameCompressedSize(bytes.data(), bytes.size());
        const unsigned long long content = ZSTD_getFrameContentSize(bytes.data(), bytes.size());
        if (ZSTD_isError(length) || content == ZSTD_CONTENTSIZE_ERROR) {
            error = "no whole zstd frame";
            return false;
        }
        // text never grows past most, so the subtraction cannot wrap. With most 100 and 60 bytes
        // held, a frame of 41 is refused before memory is made for it. A frame without a size is
        // refused because the buffer is sized from it.
        if (content == ZSTD_CONTENTSIZE_UNKNOWN || content > most - text.size()) {
            error = "more than " + std::to_string(most) + " bytes, or of no size given, compressed";
            return false;
        }
        const size_t at = text.size();
        text.resize(at + content);
        // One context for every frame: a replay decompresses thousands.
        thread_local ZSTD_DCtx *const context = ZSTD_createDCtx();
        // Without a context the plain call makes one of its own for this frame.
        const size_t got = context == nullptr
                               ? ZSTD_decompress(text.data() + at, content, bytes.data(), length)
                               : ZSTD_decompressDCtx(context, text.data() + at, content, bytes.data(), length);
        if (ZSTD_isError(got) || got != content) {
            error = std::string("zstd: ") + (ZSTD_isError(got) ? ZSTD_getErrorName(got) : "short frame");
            return false;
        }
        bytes.remove_prefix(length);
    }
    return true;
}

std::string decompressStart(std::string_view bytes, size_t count) {
    std::string text(count, '\0');
    ZSTD_DCtx *context = ZSTD_createDCtx();
    if (context == nullptr) return {};
    ZSTD_inBuffer in{bytes.data(), bytes.size(), 0};
    ZSTD_outBuffer out{text.data(), text.size(), 0};
    // Stops at whichever runs out first, the room or the input. When one frame ends, the next call
    // goes on with the frame after it.
    while (out.pos < out.size && in.pos < in.size) {
        const size_t status = ZSTD_decompressStream(context, &out, &in);
        // What was decoded before the error stays counted in out.pos and is returned.
        if (ZSTD_isError(status)) break;
    }
    ZSTD_freeDCtx(context);
    text.resize(out.pos);
    return text;
}

// Hops from block header to block header without decoding any content, so the cost grows with the
// number of blocks. length and contentSize are set only on success.
bool frameAt(const ReadAt &read, int64_t offset, int64_t &length, int64_t &contentSize,
             std::string &why) {
    std::string bytes;
    if (!read(offset, ZSTD_FRAMEHEADERSIZE_MAX, bytes)) {
        why = "cannot be read";
        return false;
    }
    ZSTD_frameHeader head{};
    const size_t status = ZSTD_getFrameHeader(&head, bytes.data(), bytes.size());
    // A status above 0 that is no error means the header needs more bytes than the file had, hence
    // "cut short". Skippable frames are turned away by their type.
    if (status != 0 || head.frameType != ZSTD_frame ||
        head.frameContentSize == ZSTD_CONTENTSIZE_UNKNOWN) {
        why = status > 0 && !ZSTD_isError(status) ? "a zstd frame cut short" : "no zstd frame";
        return false;
    }
    // The frame's blocks, by their three-byte headers: the last one says so.
    int64_t at = offset + head.headerSize;
    for (bool last = false; !last;) {
        if (!read(at, BLOCK_HEADER_BYTES, bytes) || bytes.size() < BLOCK_HEADER_BYTES) {
            why = "a zstd frame cut short";
            return false;
        }
        const uint32_t word = static_cast<uint8_t>(bytes[0]) |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[1])) << 8 |
                              static_cast<uint32_t>(static_cast<uint8_t>(bytes[2])) << 16;
        // Bit 0 marks the last block, bits 1 and 2 give the type and the rest the size. A word of
        // 77 is a last block of type 2 with size 9, so at moves on by 3 + 9 = 12.
        last = (word & 1) != 0;
        const uint32_t type = (word >> 1) & 3;
        const uint32_t size = word >> 3;
        // Type 3 is reserved in the format, so its size cannot be trusted to lead to a next
        // header.
        if (type == 3) {
            why = "no zstd frame";
            return false;
        }
        at += BLOCK_HEADER_BYTES + (type == 1 ? 1 : size);  // an RLE block holds its one byte
    }
    // The checksum follows the last block and belongs to the length, but its value is not verified
    // here.
    if (head.checksumFlag) at += CHECKSUM_BYTES;
    // The frame ends inside the file: its last byte is there.
    if (!read(at - 1, 1, bytes) || bytes.size() != 1) {
        why = "a zstd frame cut short";
        return false;
    }
    length = at - offset;
    contentSize = static_cast<int64_t>(head.frameContentSize);
    return true;
}

#else

namespace {

// Only the reason is set by these versions; the other outputs keep what the caller had in them.
constexpr std::string_view NOT_BUILT = "this build has no zstd (libzstd-dev was missing)";

}  // namespace

bool compress(std::string_view, std::string &, std::string &error) {
    error = NOT_BUILT;
    return false;
}

bool decompress(std::string_view, size_t, std::string &, std::string &error) {
    error = NOT_BUILT;
    return false;
}

// There is no error text here, and empty can also mean that nothing could be decoded; available()
// tells the two apart.
std::string decompressStart(std::string_view, size_t) { return {}; }

bool frameAt(const ReadAt &, int64_t, int64_t &, int64_t &, std::string &why) {
    why = NOT_BUILT;
    return false;
}

#endif

}  // namespace platform::zstd
