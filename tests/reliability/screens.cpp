/*
 * Takes apart the bytes a terminal received and describes the first departure from the expected
 * layout; an empty description means no fault. For a cycle run, busyScreens cuts the stream at CSI
 * H, linesOf splits each piece, parseScreen fills a Screen through parseRow and parseFooter, and
 * checkScreen then holds the result against its own footer and the screen before. That order
 * matters, since checkScreen relies on fields that only a successful parse has filled.
 * listingFault checks a one-shot listing with the same line splitter and field helpers, but by its
 * own columns. foreignControl and shownText work on the raw bytes and need no parsing.
 */
#include "screens.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr std::string_view CSI_HOME = "\x1b[H";
constexpr std::string_view CSI_CLEAR = "\x1b[J";
constexpr std::string_view CSI_ERASE_ROW = "\x1b[K";
constexpr std::string_view CSI_REVERSE = "\x1b[7m";
constexpr std::string_view CSI_PLAIN = "\x1b[0m";
// foreignControl compares these at an ESC byte. None is the start of another, so their order here
// does not matter.
constexpr std::string_view OWN_SEQUENCES[] = {CSI_HOME, CSI_CLEAR, CSI_ERASE_ROW, CSI_REVERSE,
                                              CSI_PLAIN};

// The host's columns: the PIN in 4 to 10, the Name in 12 to 26, and the rest
// of the row 12 (busy) or 13 (start time) columns to the right of the
// standard layout's.
constexpr size_t HEADER_WIDTH = 79;
// The width of a blank line and of a row alike; parseRow allows a row to be wider when its % CPU
// is 1000.00 or more.
constexpr size_t ROW_WIDTH = 91;
constexpr size_t MOST_ROWS = 21;
constexpr std::string_view HEADER_START = "Mirador (103) - T4260G06";
constexpr std::string_view HEADINGS =
    "CPU PIN     Name                 CPU Time       % CPU       Program File Name         Pri";
constexpr std::string_view FOOTER_START = "Total number of processes: ";
constexpr std::string_view FOOTER_BUSY = "; Processes with busy rate >0 (displayed): ";

// Printable ASCII passes unchanged and any other byte becomes a backslash, an x and two hex digits
// (ESC gives \x1b), so a fault message shows control bytes instead of sending them to the terminal
// that prints it.
std::string escaped(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up would be negative; the cast gives their code as
        // 128 to 255 for the comparisons and for %02x.
        const auto code = static_cast<unsigned char>(c);
        if (code >= 0x20 && code < 0x7f) {
            out += c;
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", code);
            out += hex;
        }
    }
    return out;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A range that runs past the end is false, so callers may ask for columns a short line does not
// have. A count of 0 is true, which is why parseFooter tests for an empty number itself.
bool digitsAt(std::string_view text, size_t at, size_t count) {
    if (at + count > text.size()) return false;
    return std::all_of(text.begin() + static_cast<long>(at),
                       text.begin() + static_cast<long>(at + count), isDigit);
}

// A number right-aligned in a field of blanks: "  7", " 15", "150".
bool rightAligned(std::string_view field, long &value) {
    // Blanks may only lead: a field of blanks alone has no number and a blank after a digit fails
    // the digit test below. value means something only when the result is true.
    const size_t first = field.find_first_not_of(' ');
    if (first == std::string_view::npos) return false;
    value = 0;
    for (size_t i = first; i < field.size(); ++i) {
        if (!isDigit(field[i])) return false;
        value = value * 10 + (field[i] - '0');
    }
    return true;
}

// The size test comes first because the subtraction would wrap around for a line shorter than the
// suffix. A line without the suffix is left unchanged.
bool removeSuffix(std::string &line, std::string_view suffix) {
    if (line.size() < suffix.size() || line.compare(line.size() - suffix.size(), suffix.size(),
                                                   suffix) != 0)
        return false;
    line.resize(line.size() - suffix.size());
    return true;
}

// "dd:hh:mm:ss.ffffff"
bool isCpuTime(std::string_view text) {
    // The length is tested before the fixed positions are read. Only the shape is checked, not the
    // range of hours, minutes or seconds.
    return text.size() == 18 && digitsAt(text, 0, 2) && text[2] == ':' && digitsAt(text, 3, 2) &&
           text[5] == ':' && digitsAt(text, 6, 2) && text[8] == ':' && digitsAt(text, 9, 2) &&
           text[11] == '.' && digitsAt(text, 12, 6);
}

std::string parseRow(const std::string &line, BusyRow &row) {
    // A figure of 1000.00 or more moves the rest of the row by its digits
    // beyond four.
    const size_t point = line.find('.', 48);
    // The search starts at column 48, past the point of the CPU time at 39. A % CPU below 1000 has
    // its point in column 50; 1234.56 has it in 51, so wide is 1 and the row must be 92 characters
    // long.
    const size_t wide = point != std::string::npos && point > 50 ? point - 50 : 0;
    // This has to precede the field checks: they read fixed columns, up to 86 + wide, that exist
    // only in a row of the full length.
    if (line.size() != ROW_WIDTH + wide)
        return "a row of " + std::to_string(line.size()) + " characters";
    for (const char c : line)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f)
            return "a row holds a control byte";
    long cpu = 0;
    if (!rightAligned(std::string_view(line).substr(0, 3), cpu) || cpu > 15 || line[3] != ',')
        return "a row without its processor";
    row.cpu = static_cast<int>(cpu);
    size_t end = 4;
    row.pin = 0;
    while (end < line.size() && isDigit(line[end])) row.pin = row.pin * 10 + (line[end++] - '0');
    // end is the column after the last digit: 4 means there was none, and 11 a PIN of seven digits
    // that fills its columns. Column 11 has to stay blank, so an eighth digit is a fault.
    if (end == 4 || end > 11 || line[11] != ' ') return "a row without its PIN";
    if (line[27] != ' ') return "a row whose Name runs into its CPU time";
    row.cpuTime = line.substr(28, 18);
    if (!isCpuTime(row.cpuTime)) return "a row with a broken CPU time";
    // % CPU: the whole part grows to the left from column 49, and from 1000
    // on to the right.
    const std::string busy = line.substr(46, 7 + wide);
    // busy starts at column 46, so its point is at index 4 + wide: "  12.34" gives whole 12 and
    // hundredths 34. A point further left falls among the first four characters, where
    // rightAligned refuses it.
    long whole = 0, hundredths = 0;
    if (point == std::string::npos || busy[0] != ' ' ||
        !rightAligned(std::string_view(busy).substr(0, 4 + wide), whole) ||
        !digitsAt(busy, 5 + wide, 2) || line.compare(53 + wide, 3, "   ") != 0)
        return "a row with a broken % CPU";
    hundredths = (busy[5 + wide] - '0') * 10 + (busy[6 + wide] - '0');
    row.busy = static_cast<double>(whole) + static_cast<double>(hundredths) / 100;
    long priority = 0;
    // The columns right of % CPU shift by wide, so the priority is in 84 to 86 only when wide is
    // 0. Its value is not kept, only its form is checked.
    if (!rightAligned(std::string_view(line).substr(84 + wide, 3), priority))
        return "a row without its priority";
    row.text = line;
    return {};
}

// line is a copy that is stripped step by step, so the caller can still quote the footer as it was
// received.
std::string parseFooter(std::string line, Screen &screen) {
    // The line ends in CSI K and then CSI 0m, so the suffixes come off in the reverse order;
    // asking for CSI K first would refuse a good footer.
    if (line.rfind(CSI_REVERSE, 0) != 0 || !removeSuffix(line, CSI_PLAIN) ||
        !removeSuffix(line, CSI_ERASE_ROW))
        return "a footer without its reverse video";
    line.erase(0, CSI_REVERSE.size());
    if (line.rfind(FOOTER_START, 0) != 0) return "a footer without its total";
    size_t at = FOOTER_START.size();
    const size_t totalEnd = line.find(';', at);
    if (totalEnd == std::string::npos || totalEnd == at || !digitsAt(line, at, totalEnd - at) ||
        line.compare(totalEnd, FOOTER_BUSY.size(), FOOTER_BUSY) != 0)
        return "a footer without its busy count";
    // The test above leaves one or more digits and nothing else between at and totalEnd, so stol
    // has a number to convert.
    screen.total = std::stol(line.substr(at, totalEnd - at));
    at = totalEnd + FOOTER_BUSY.size();
    if (at == line.size() || !digitsAt(line, at, line.size() - at))
        return "a footer with a broken busy count";
    screen.displayed = std::stol(line.substr(at));
    return {};
}

// What follows the last LF is kept as a line even when it is empty: "a\r\nb\r\n" gives "a", "b"
// and "". listingFault uses that empty last entry to tell that the text ended with a line end. CR
// is dropped wherever it stands.
std::vector<std::string> linesOf(std::string_view chunk) {
    std::vector<std::string> lines;
    std::string line;
    for (const char c : chunk) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

// One screen: the lines after a CSI H; used is set to the number of lines up
// to and including its footer.
std::string parseScreen(const std::vector<std::string> &lines, int cycleSeconds, Screen &screen,
                        size_t &used) {
    if (lines.size() < 3) return "a screen without header, headings and footer";
    std::string header = lines[0];
    // The width is tested before the columns are read. The cycle starts at column 62 and takes 4
    // characters besides its digits, so "(5 s)" is 5 long; the time of day fills columns 71 to 78,
    // the last of the 79.
    if (!removeSuffix(header, CSI_ERASE_ROW) || header.size() != HEADER_WIDTH ||
        header.rfind(HEADER_START, 0) != 0 ||
        header.substr(62, 4 + std::to_string(cycleSeconds).size()) !=
            "(" + std::to_string(cycleSeconds) + " s)" ||
        !digitsAt(header, 71, 2) || header[73] != ':' || !digitsAt(header, 74, 2) ||
        header[76] != ':' || !digitsAt(header, 77, 2))
        return "a broken header: " + escaped(lines[0]);
    std::string headings = lines[1];
    if (!removeSuffix(headings, CSI_ERASE_ROW) || headings != HEADINGS)
        return "broken headings: " + escaped(lines[1]);
    size_t i = 2;
    // The first line that starts with reverse video is the footer; each line before it must be a
    // row or a blank line, and must end in CSI K.
    for (; i < lines.size() && lines[i].rfind(CSI_REVERSE, 0) != 0; ++i) {
        std::string line = lines[i];
        if (!removeSuffix(line, CSI_ERASE_ROW)) return "a line without CSI K: " + escaped(line);
        if (line == std::string(ROW_WIDTH, ' ')) {
            ++screen.blankLines;
            continue;
        }
        // Blank lines only cover what an earlier, longer screen left below the rows, so no row may
        // follow one.
        if (screen.blankLines > 0) return "a row after a blank line";
        BusyRow row;
        const std::string fault = parseRow(line, row);
        if (!fault.empty()) return fault + ": " + escaped(line);
        screen.rows.push_back(row);
    }
    if (i == lines.size()) return "a screen without its footer";
    const std::string fault = parseFooter(lines[i], screen);
    if (!fault.empty()) return fault + ": " + escaped(lines[i]);
    // Lines from used on are not looked at here; busyScreens decides whether they may be there.
    used = i + 1;
    return {};
}

// previousLines: the rows and blank lines the previous screen wrote. Its
// blank lines stand where a longer screen's rows and footer stood, so they
// are covered again while the screen is shorter, or its old footer shows.
std::string checkScreen(const Screen &screen, size_t previousLines) {
    const size_t rows = screen.rows.size();
    // The footer counts all busy processes, the screen shows at most MOST_ROWS of them: 30 busy
    // need 21 rows, 5 need 5.
    if (rows != std::min<size_t>(MOST_ROWS, static_cast<size_t>(screen.displayed)))
        return std::to_string(rows) + " rows for " + std::to_string(screen.displayed) +
               " busy processes";
    // After 10 lines, a screen of 7 rows needs 3 blank lines. It then counts as 10 lines itself,
    // so a next screen of 7 rows needs 3 again.
    if (static_cast<size_t>(screen.blankLines) != (previousLines > rows ? previousLines - rows : 0))
        return std::to_string(screen.blankLines) + " blank lines after a screen of " +
               std::to_string(previousLines) + " rows and blank lines, now " +
               std::to_string(rows) + " rows";
    if (screen.displayed > screen.total) return "more busy processes than processes";
    std::set<long> pins;
    for (size_t r = 0; r < rows; ++r) {
        const BusyRow &row = screen.rows[r];
        if (!pins.insert(row.pin).second) return "PIN " + std::to_string(row.pin) + " twice";
        // The figure has two decimals, so this refuses exactly 0.00; 0.01 passes.
        if (row.busy < 0.01) return "a row that is not busy: " + row.text;
        // Equal figures may follow each other in any order.
        if (r > 0 && row.busy > screen.rows[r - 1].busy) return "rows not busiest first";
    }
    return {};
}

}  // namespace

std::string foreignControl(std::string_view received) {
    for (size_t at = 0; at < received.size(); ++at) {
        const auto code = static_cast<unsigned char>(received[at]);
        if (code == '\x1b') {
            // substr stops at the end of the stream, so a sequence cut off there matches none and
            // is reported.
            const auto own = std::find_if(
                std::begin(OWN_SEQUENCES), std::end(OWN_SEQUENCES),
                [&](std::string_view s) { return received.substr(at, s.size()) == s; });
            if (own == std::end(OWN_SEQUENCES))
                return "at byte " + std::to_string(at) + ": " + escaped(received.substr(at, 8));
            // The loop's own ++at takes the last byte of the sequence: CSI 7m at 10 moves at to 13
            // here and to 14 for the next turn.
            at += own->size() - 1;
            continue;
        }
        if (code == '\r' || code == '\n' || (code >= 0x20 && code < 0x7f)) continue;
        return "at byte " + std::to_string(at) + ": " + escaped(received.substr(at, 1));
    }
    return {};
}

std::string shownText(std::string_view received) {
    std::string text(received);
    // CSI H and CSI J are left in the text, as only the sequences within lines are taken out.
    for (const std::string_view sequence : {CSI_ERASE_ROW, CSI_REVERSE, CSI_PLAIN}) {
        for (size_t at = text.find(sequence); at != std::string::npos; at = text.find(sequence, at))
            text.erase(at, sequence.size());
    }
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

std::vector<Screen> busyScreens(std::string_view stream, int cycleSeconds, std::string &fault) {
    std::vector<Screen> screens;
    // The terminal's own echo of a Ctrl-C typed to end the run.
    std::string withoutEcho(stream);
    for (size_t at = withoutEcho.find("^C"); at != std::string::npos; at = withoutEcho.find("^C"))
        withoutEcho.erase(at, 2);
    // A view into withoutEcho, which therefore must not change from here on.
    std::string_view received = withoutEcho;
    // The stream: CSI H CSI J, then each screen after a CSI H, then the
    // Break's lone reverse-video line and the line end of the stop.
    if (received.substr(0, CSI_HOME.size() + CSI_CLEAR.size()) !=
        std::string(CSI_HOME) + std::string(CSI_CLEAR)) {
        fault = "the first screen is not cleared";
        return screens;
    }
    received.remove_prefix(CSI_HOME.size() + CSI_CLEAR.size());
    // The first screen follows a cleared one, so it may have no blank lines.
    size_t previousLines = 0;
    while (!received.empty()) {
        // Later turns start at a CSI H that find has located, so this ends the loop only when
        // something else follows the clear; the check after the loop reports it.
        if (received.substr(0, CSI_HOME.size()) != CSI_HOME) break;
        received.remove_prefix(CSI_HOME.size());
        const size_t next = received.find(CSI_HOME);
        const std::vector<std::string> lines = linesOf(received.substr(0, next));
        received.remove_prefix(next == std::string_view::npos ? received.size() : next);

        Screen screen;
        size_t used = 0;
        fault = parseScreen(lines, cycleSeconds, screen, used);
        if (fault.empty()) fault = checkScreen(screen, previousLines);
        if (!fault.empty()) {
            // The faulty screen has not been added yet, hence the + 1. Further down it has been,
            // and the size is already its number.
            fault = "screen " + std::to_string(screens.size() + 1) + ": " + fault;
            return screens;
        }
        // This has to be computed before the move below, which empties the rows.
        previousLines = screen.rows.size() + static_cast<size_t>(screen.blankLines);
        screens.push_back(std::move(screen));
        // Only the last screen is followed by more: the Break's line.
        const std::string breakLine =
            std::string(CSI_REVERSE) + std::string(CSI_ERASE_ROW) + std::string(CSI_PLAIN);
        // Empty lines are allowed after any footer, since the line end behind it yields one. The
        // Break's line passes only when no further CSI H was found.
        for (size_t i = used; i < lines.size(); ++i)
            if (!lines[i].empty() && !(next == std::string_view::npos && lines[i] == breakLine)) {
                fault = "after screen " + std::to_string(screens.size()) + ": " + escaped(lines[i]);
                return screens;
            }
    }
    if (!received.empty()) fault = "a stray " + escaped(received.substr(0, 16));
    return screens;
}

std::string listingFault(std::string_view listing) {
    static constexpr std::string_view LISTING_HEADINGS =
        "CPU PIN     Name               Start Time          CPU Time           Program File Name";
    static constexpr std::string_view MONTHS = "JanFebMarAprMayJunJulAugSepOctNovDec";
    std::vector<std::string> lines = linesOf(listing);
    // The least is a header, headings, a footer and the empty entry after the final LF, so a
    // listing without rows gets past this test.
    if (lines.size() < 4 || !lines.back().empty()) return "not whole lines";
    lines.pop_back();
    if (lines[0].size() != HEADER_WIDTH || lines[0].rfind(HEADER_START, 0) != 0)
        return "a broken header";
    if (lines[1] != LISTING_HEADINGS) return "broken headings";
    std::set<long> pins;
    for (size_t i = 2; i + 1 < lines.size(); ++i) {
        const std::string &row = lines[i];
        long cpu = 0, pin = 0;
        size_t end = 4;
        while (end < row.size() && isDigit(row[end])) pin = pin * 10 + (row[end++] - '0');
        // The length is tested before the date's columns are read. The month must be found at a
        // multiple of 3: "Feb" is at 3, while "anF" is found at 1 and refused.
        const bool dated = row.size() >= 66 && digitsAt(row, 28, 2) &&
                           MONTHS.find(row.substr(30, 3)) != std::string_view::npos &&
                           MONTHS.find(row.substr(30, 3)) % 3 == 0 && digitsAt(row, 33, 2) &&
                           row[35] == ' ' && digitsAt(row, 36, 2) && row[38] == ':' &&
                           digitsAt(row, 39, 2) && row[41] == ':' && digitsAt(row, 42, 2);
        // The row may end soon after its CPU time in columns 46 to 63. If it is longer than 66,
        // columns 64 and 65 must be blank, and what follows has room up to column 101.
        if (!rightAligned(std::string_view(row).substr(0, 3), cpu) || cpu > 15 || row[3] != ',' ||
            end == 4 || end > 11 || row[11] != ' ' || row[27] != ' ' || !dated ||
            row.compare(44, 2, "  ") != 0 || !isCpuTime(row.substr(46, 18)) ||
            (row.size() > 66 && row.compare(64, 2, "  ") != 0) || row.size() > 102)
            return "a broken row: " + escaped(row);
        if (!pins.insert(pin).second) return "PIN " + std::to_string(pin) + " twice";
    }
    // A repeated PIN has already returned a fault, so the size of the set is the number of rows.
    const std::string footer = "Total number of processes: " + std::to_string(pins.size());
    if (lines.back() != footer) return "the footer does not count the rows: " + lines.back();
    return {};
}
