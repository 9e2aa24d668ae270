// The host's columns through the binary, on a pseudo-terminal: on this
// machine, and on a simulated system whose file says `layout host`, every
// row of a listing and of a measurement has a blank between every two
// fields, whatever the PIN's digits (1 to 7) and the name's bytes (1 to 15).
#include "../support/program_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <ctime>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t NAME_COLUMN = 12;
constexpr size_t NAME_END = 27;  // a blank after the Name's 15 bytes

// The lines a terminal shows: CR and the control sequences left out.
std::vector<std::string> shownLines(const std::string &received) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < received.size(); ++i) {
        const char c = received[i];
        if (c == '\x1b') {
            // ESC [ parameters and a final letter.
            if (i + 1 < received.size() && received[i + 1] == '[') {
                i += 2;
                while (i < received.size() &&
                       !std::isalpha(static_cast<unsigned char>(received[i])))
                    ++i;
            }
        } else if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (c != '\r') {
            line += c;
        }
    }
    return lines;
}

bool digits(const std::string &row, size_t at, size_t count) {
    if (at + count > row.size()) return false;
    for (size_t i = at; i < at + count; ++i)
        if (!std::isdigit(static_cast<unsigned char>(row[i]))) return false;
    return true;
}

// DD:hh:mm:ss.ffffff
bool cpuTimeAt(const std::string &row, size_t at) {
    return digits(row, at, 2) && row[at + 2] == ':' && digits(row, at + 3, 2) &&
           row[at + 5] == ':' && digits(row, at + 6, 2) && row[at + 8] == ':' &&
           digits(row, at + 9, 2) && row[at + 11] == '.' && digits(row, at + 12, 6);
}

// What is wrong with a row of the host's columns; empty when nothing is.
// The PIN in 4 to 10 and the Name in 12 to 26, each followed by a blank;
// then the start time from 28 and the CPU time from 46, or the CPU time
// from 28 and a blank before the % CPU.
std::string rowFault(const std::string &row, bool busyLayout) {
    if (row.size() < 66 || row[3] != ',' || !digits(row, 4, 1)) return "no processor and PIN";
    size_t pinEnd = 4;
    while (std::isdigit(static_cast<unsigned char>(row[pinEnd]))) ++pinEnd;
    if (pinEnd > 11 || row[11] != ' ') return "the PIN runs into the Name";
    if (row[NAME_END] != ' ') return "the Name runs into the next field";
    if (busyLayout) {
        // The whole part ends at column 49, or later from 1000.00 on.
        const size_t point = row.find('.', 47);
        if (!cpuTimeAt(row, 28) || row[46] != ' ' || point == std::string::npos || point < 50 ||
            !digits(row, point - 1, 1) || !digits(row, point + 1, 2))
            return "no CPU time and % CPU";
    } else {
        const bool dated = digits(row, 28, 2) &&
                           std::isupper(static_cast<unsigned char>(row[30])) &&
                           digits(row, 33, 2) && row[35] == ' ' && digits(row, 36, 2) &&
                           row[38] == ':' && row.compare(44, 2, "  ") == 0;
        if (!dated || !cpuTimeAt(row, 46)) return "no start time and CPU time";
    }
    return {};
}

// The rows of the report on a terminal: the lines between the headings and
// the footer.
std::vector<std::string> rowsOf(const std::string &received) {
    std::vector<std::string> rows;
    bool inRows = false;
    for (const std::string &line : shownLines(received)) {
        if (line.starts_with("CPU PIN")) {
            inRows = true;
        } else if (line.starts_with("Total number of processes")) {
            inRows = false;
        } else if (inRows) {
            rows.push_back(line);
        }
    }
    return rows;
}

ProgramRun onATerminal(std::vector<std::string> arguments) {
    Launch launch(std::move(arguments));
    launch.terminalColumns = 100;
    TerminalRun terminal(launch);
    return terminal.finish(60);
}

TEST(HostLayout, ASimulatedSystemWithTheHostsColumns) {
    const std::string dir = temporaryDirectory();
    std::string file = "layout host\n";
    std::vector<std::string> names;
    for (int pinDigits = 1; pinDigits <= 7; ++pinDigits) {
        for (int length = 1; length <= 15; ++length) {
            names.push_back(std::string(1, static_cast<char>('a' + length - 1)) +
                            std::string(length - 1, 'x'));
            // 9, 98, 988, ... 988888, and the highest PIN, 4194304.
            const std::string pin =
                pinDigits == 7 ? "4194304" : "9" + std::string(pinDigits - 1, '8');
            file += "process cpu=" + std::to_string(length) + " pin=" + pin + " name=" +
                    names.back() + " program=/usr/bin/p busy=1.5\n";
        }
    }
    writeFile(dir + "/host.sys", file);
    for (const char *order : {"by procname", "by cpubusy"}) {
        SCOPED_TRACE(order);
        std::vector<std::string> arguments = {"--system", dir + "/host.sys"};
        std::istringstream words(order);
        for (std::string word; words >> word;) arguments.push_back(word);
        const ProgramRun run = onATerminal(arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const bool busyLayout = std::string(order) == "by cpubusy";
        const std::vector<std::string> rows = rowsOf(run.out);
        ASSERT_EQ(rows.size(), names.size()) << run.out;
        std::vector<std::string> shownNames;
        for (const std::string &row : rows) {
            SCOPED_TRACE(row);
            EXPECT_EQ(rowFault(row, busyLayout), "");
            // CPU,PIN, Name, date and time or CPU time and busy, and CPU
            // time and program or program and priority.
            std::istringstream fields(row);
            std::vector<std::string> words;
            for (std::string word; fields >> word;) words.push_back(word);
            ASSERT_EQ(words.size(), 6u);
            shownNames.push_back(words[1]);
        }
        std::sort(shownNames.begin(), shownNames.end());
        std::vector<std::string> expected = names;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(shownNames, expected);
    }
}

// Children named with 1 to 15 bytes that wake every few milliseconds, so
// that a measurement shows them too.
class NamedChildren {
public:
    NamedChildren() {
        for (int length = 1; length <= 15; ++length) {
            const std::string name =
                "m" + std::string(length - 1, static_cast<char>('a' + length - 1));
            // The child says when it has its name, so that no listing sees
            // it with the parent's.
            int named[2];
            if (::pipe(named) != 0) continue;
            const pid_t pid = ::fork();
            if (pid == 0) {
                ::prctl(PR_SET_PDEATHSIG, SIGKILL);
                ::prctl(PR_SET_NAME, name.c_str());
                [[maybe_unused]] const ssize_t said = ::write(named[1], "n", 1);
                const timespec pause = {0, 2'000'000};
                for (;;) ::nanosleep(&pause, nullptr);
            }
            ::close(named[1]);
            char byte = 0;
            if (pid > 0 && ::read(named[0], &byte, 1) == 1) all.push_back({pid, name});
            ::close(named[0]);
        }
    }
    ~NamedChildren() {
        for (const auto &child : all) ::kill(child.pid, SIGKILL);
        for (const auto &child : all) ::waitpid(child.pid, nullptr, 0);
    }
    NamedChildren(const NamedChildren &) = delete;
    NamedChildren &operator=(const NamedChildren &) = delete;

    struct Child {
        pid_t pid;
        std::string name;
    };
    std::vector<Child> all;
};

TEST(HostLayout, ThisMachinesRowsKeepTheirFieldsApart) {
    const NamedChildren children;
    for (const bool busyLayout : {false, true}) {
        SCOPED_TRACE(busyLayout ? "measurement" : "listing");
        const ProgramRun run = onATerminal(busyLayout ? std::vector<std::string>{"by", "cpubusy"}
                                                      : std::vector<std::string>{});
        EXPECT_EQ(run.exitStatus, 0) << run.err;
        const std::vector<std::string> rows = rowsOf(run.out);
        ASSERT_FALSE(rows.empty()) << run.out;
        for (const std::string &row : rows) EXPECT_EQ(rowFault(row, busyLayout), "") << row;
        for (const auto &child : children.all) {
            SCOPED_TRACE(child.name);
            const std::string cpuPin = "," + std::to_string(child.pid) + " ";
            size_t found = 0;
            for (const std::string &row : rows) {
                if (row.compare(3, cpuPin.size(), cpuPin) != 0) continue;
                ++found;
                std::string name = child.name;
                name.resize(NAME_END - NAME_COLUMN, ' ');
                EXPECT_EQ(row.substr(NAME_COLUMN, NAME_END - NAME_COLUMN), name) << row;
            }
            EXPECT_EQ(found, 1u);
        }
    }
}

}  // namespace
