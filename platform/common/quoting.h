// Outside input as a message may show it. A message about a file or a
// command line quotes only a short piece of what it read, and never a byte
// that a terminal could take as a control: a file that travelled from
// another machine must not be able to retitle or repaint the user's
// terminal, and a megabyte word must not come back as a megabyte message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// The most bytes of the input that one quotation shows.
inline constexpr size_t QUOTED_BYTES_MOST = 40;

// text with every byte outside printable ASCII (below 0x20, 0x7f and above)
// shown as '?'; nothing is left out.
std::string printableText(std::string_view text);

// Some dozens of bytes of text, fit to stand in a message: printable as
// above, and a text longer than QUOTED_BYTES_MOST cut there, ending in "...".
std::string quotedForMessage(std::string_view text);

// The most bytes that quotedForMessage makes.
inline constexpr size_t QUOTED_MESSAGE_MOST = QUOTED_BYTES_MOST + 3;

// The same into out (QUOTED_MESSAGE_MOST bytes of room, no NUL added);
// returns the length. Allocates nothing: a stop by signal quotes with it.
size_t quoteForMessageInto(std::string_view text, char *out);

// The same in single quotes: 'text', or 'the first forty bytes...'.
std::string quoted(std::string_view text);

// The most bytes that fileNameForMessage makes.
inline constexpr size_t FILE_NAME_MESSAGE_MOST = 120;

// A file name as a message shows it: printable as above, and a name
// longer than FILE_NAME_MESSAGE_MOST cut in the middle, since its end tells
// which file is meant: its first folders, "...", and as much of its end as
// fits, from a slash where one is there to begin at
// ("/var/lib/.../web-prod-17/2027-01-02.sys").
std::string fileNameForMessage(std::string_view name);

// The same into out (FILE_NAME_MESSAGE_MOST bytes of room, no NUL added);
// returns the length. Allocates nothing: a stop by signal quotes with it.
size_t fileNameForMessageInto(std::string_view name, char *out);

}  // namespace platform
