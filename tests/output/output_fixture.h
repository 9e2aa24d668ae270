// What the output tests share: a simulated system in a temporary folder,
// the program's globals reset, process records built field by field, and
// the OUT file read back.
#pragma once

#include "lib/line_buffer.h"
#include "platform/procedures.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace output_test {

// The simulated node of most tests: its clock reads 16:42:07 local time,
// two hours ahead of Greenwich.
inline constexpr std::string_view STANDARD_SYSTEM =
    "node \\PROD1\n"
    "os L 1\n"
    "clock \"2001-08-14 16:42:07\" +02:00\n"
    "terminal $TERM\n";

// A Julian timestamp (GMT) of a local civil time of that node.
int64_t localTime(int year, int month, int day, int hour, int minute, int second,
                  int64_t micros = 0);

// Microseconds of a CPU time given as days, hours, minutes, seconds and a
// fraction in microseconds.
int64_t cpuTime(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t micros);

struct RecordFields {
    int16_t cpu = 0;
    int32_t pin = 0;
    std::string_view name = {};     // processName; empty: an unnamed process
    std::string_view program = {};  // programFile
    int16_t priA = 150;
    int16_t priB = 150;
    int64_t cpuTime = 0;
    int64_t startTime = 0;
    int32_t busy = 0;
};

ProcessRecord makeRecord(const RecordFields &fields);

// Puts the records into the process list and sets listCount.
void setList(const std::vector<ProcessRecord> &records);

// The 24-byte internal form of an external name.
std::string internalName(std::string_view external);

// "=OUT" in internal form: what the startup message carries.
std::string outAlias();

// Lines of text, each with the given end.
std::string joinLines(const std::vector<std::string> &lines, std::string_view end);

class OutputTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Installs a simulated system described by text.
    void installSystem(std::string_view text);

    // Opens the OUT file through its alias; returns OPENOUTFILE's result.
    int16_t openOut(const std::string &name);

    // A file of the temporary folder, not yet created.
    std::string tempPath(std::string_view name) const;

    // Opens a new text file as OUT, runs write, and returns the file.
    template <typename Write>
    std::string textOutput(Write write) {
        const std::string path = tempPath("out-" + std::to_string(++outputs_) + ".txt");
        EXPECT_EQ(openOut(path), 0);
        write();
        CLOSEALLEDIT();
        return readFile(path);
    }

    // Opens the simulated terminal $TERM as OUT, runs write, and returns
    // the bytes the terminal received.
    template <typename Write>
    std::string terminalOutput(Write write) {
        EXPECT_EQ(openOut("$TERM"), 0);
        ::testing::internal::CaptureStdout();
        write();
        return ::testing::internal::GetCapturedStdout();
    }

private:
    std::string folder_;
    int outputs_ = 0;
};

}  // namespace output_test
