// What a host terminal received from the program, taken apart: the control
// sequences in it, and the screens of a cycle run in the busy layout.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// The first control byte or sequence that is not one the host terminal
// sends for the program (CSI H, CSI J, CSI K, CSI 7m, CSI 0m, CR, LF),
// shown escaped; empty when there is none.
std::string foreignControl(std::string_view received);

// The bytes with CSI K, CSI 7m, CSI 0m and CR removed: the lines as shown.
std::string shownText(std::string_view received);

struct BusyRow {
    int cpu = 0;
    long pin = 0;
    std::string cpuTime;  // columns 28 to 45
    double busy = 0;      // % CPU
    std::string text;     // the whole row
};

struct Screen {
    std::vector<BusyRow> rows;
    int blankLines = 0;
    long total = 0;      // the footer's process count
    long displayed = 0;  // the footer's count of busy processes
};

// Splits the stream of a cycle run in the busy layout with cycleSeconds
// into its screens, and checks each: a 79-character header with the cycle
// and a time of day, the headings, rows of 91 characters (the host's
// columns, on a window at least as wide), blank lines over the lines (rows
// and blank lines) the previous screen wrote more, and the reverse-video
// footer; at most 21 rows, as many as the footer's busy count allows, each
// PIN once, busiest first. A description of the first fault goes into fault.
std::vector<Screen> busyScreens(std::string_view received, int cycleSeconds, std::string &fault);

// Checks a one-shot listing in the start-time layout: header, headings, rows
// with their dates and CPU times, each PIN once, and a footer that counts
// the rows. Returns a description of the first fault, empty when none.
std::string listingFault(std::string_view listing);
