// A recorded run written as a system file reads back, through the simulated
// system's own reader, as the values that were recorded, with what the
// format cannot carry made to fit.
#include "platform/common/calendar.h"
#include "platform/record/recorded_run.h"
#include "platform/sim/sim_file_parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

using namespace platform;
using platform::record::RecordedProcess;
using platform::record::RecordedRun;

namespace {

constexpr int64_t SECOND = MICROS_PER_SECOND;

// Sets only the place and the start; tests rely on the other fields staying at the defaults of
// RecordedProcess. The start has six decimals, just before midnight, so a writer that drops the
// microseconds or slips a day is caught.
RecordedProcess process(int32_t cpu, int32_t pin) {
    RecordedProcess p;
    p.cpu = cpu;
    p.pin = pin;
    p.startLocal = julianFromCivil(2026, 12, 21, 23, 59, 58, 123'456);
    return p;
}

// A refused text fails the test but does not end it, since a function that returns a value cannot
// use ASSERT. The caller then goes on with whatever the model holds, so the first failure
// reported, which prints the whole text, is the one to read.
sim::SystemModel read(const std::string &text) {
    sim::SystemModel model;
    std::string error;
    EXPECT_TRUE(sim::parseSystemText(text, "recorded.sys", model, error)) << error << "\n" << text;
    return model;
}

// A process holds an index into the model's list of names, where one entry carries both name and
// program. The process must come from the same model, as the index is not checked.
std::string nameOf(const sim::SystemModel &model, const sim::Process &p) {
    return model.names[static_cast<size_t>(p.namesIndex)].name;
}
std::string programOf(const sim::SystemModel &model, const sim::Process &p) {
    return model.names[static_cast<size_t>(p.namesIndex)].program;
}

TEST(SystemFileWriter, NodeClockAndDeclarationsReadBack) {
    RecordedRun run;
    // The escape byte must come back as a question mark, one for one, while the printable rest of
    // its sequence stays.
    run.comments = {"made here", "with a \x1b[31m byte"};
    run.node = "\\PROD1";
    run.osLetter = 'F';
    run.osNumber = 8;
    run.clockLocal = julianFromCivil(2026, 12, 22, 6, 31, 46);
    // Minus 5:30, that is -19,800 seconds: both the sign and the half hour have to survive the
    // text form.
    run.clockOffset = -(5 * 3600 + 30 * 60) * SECOND;
    run.terminals = {"$TERM1", "has blank", "quo\"te"};
    // 63.25 seconds, so the fraction must be written too.
    run.breakTime = 63'250'000;
    const std::string text = record::writeSystemFile(run);
    EXPECT_TRUE(text.starts_with("# made here\n# with a ?[31m byte\n")) << text;
    const sim::SystemModel model = read(text);
    EXPECT_EQ(model.nodeName, "\\PROD1");
    EXPECT_EQ(model.osLetter, 'F');
    EXPECT_EQ(model.osNumber, 8);
    EXPECT_EQ(model.clockLocal, run.clockLocal);
    EXPECT_EQ(model.clockOffset, run.clockOffset);
    EXPECT_EQ(model.breakTime, run.breakTime);
    // A name with a blank is carried quoted; one that the format cannot
    // carry whole (a double quote) is no terminal.
    EXPECT_EQ(model.terminals, (std::vector<std::string>{"$TERM1", "has blank"}));
    EXPECT_EQ(text.find("processors"), std::string::npos);  // 16, the default
    EXPECT_FALSE(model.hostLayout);

    // A run with the host's columns replays in them.
    run.hostLayout = true;
    EXPECT_TRUE(read(record::writeSystemFile(run)).hostLayout);
}

TEST(SystemFileWriter, ProcessValuesReadBackExactlyOrFitted) {
    RecordedRun run;
    run.node = "\\N";
    run.processors = 64;
    // The first two strings of a row are recorded, the last two expected back. Each double quote
    // or control byte becomes one question mark, while blanks, # and = return unchanged.
    const struct {
        std::string name, program;
        std::string nameRead, programRead;
    } texts[] = {
        {"$KRN1", "\\N.$SYSTEM.SYS01.OSIMAGE", "$KRN1", "\\N.$SYSTEM.SYS01.OSIMAGE"},
        {"Web Content", "/usr/lib/firefox/firefox", "Web Content", "/usr/lib/firefox/firefox"},
        {"say \"hi\"", "/bin/x\x1b]0;T\x07", "say ?hi?", "/bin/x?]0;T?"},
        {"", "", "", ""},
        {"#x=y", "a=b", "#x=y", "a=b"},
        {std::string(40, 'n'), "p", std::string(36, 'n'), "p"},  // cut as the platform cuts
    };
    // PINs run from 1 in the order of the table, which the checks below use to match process i
    // with row i.
    int pin = 0;
    for (const auto &t : texts) {
        RecordedProcess p = process(63, ++pin);
        p.name.assign(t.name);
        p.program.assign(t.program);
        run.processes.push_back(p);
    }
    // Values away from the defaults: an initial priority of 0 must not be mistaken for one never
    // set, which reads back as 150.
    RecordedProcess numbers = process(0, 4'194'304);
    numbers.priority = 255;
    numbers.initialPriority = 0;
    numbers.cpuTime = 51'203'117;
    // One percent is 10,000 units, so the final 1 is the fourth decimal and is lost by any coarser
    // rounding.
    numbers.busy = 2'500'001;  // 250.0001 %
    numbers.from = 5 * SECOND;
    numbers.startLocal = julianFromCivil(2026, 3, 1, 0, 0, 0);
    run.processes.push_back(numbers);
    RecordedProcess ending = process(1, 7);
    // Eighteen nines of microseconds come back as fifteen, 999,999,999.999999 seconds: the value
    // is capped, not refused or wrapped.
    ending.cpuTime = 999'999'999'999'999'999;  // beyond what a file can hold
    ending.busy = 1;
    ending.until = 5 * SECOND;
    run.processes.push_back(ending);

    // Starts at a value no count can have, so a writer that leaves it untouched fails.
    int fitted = -1;
    const std::string text = record::writeSystemFile(run, &fitted);
    EXPECT_EQ(fitted, 2);
    EXPECT_NE(text.find("\nprocessors 64\n"), std::string::npos);
    EXPECT_NE(text.find("# 2 names or program file names"), std::string::npos);
    const sim::SystemModel model = read(text);

    // Stops here on a wrong count, because the loop indexes the list by table row.
    ASSERT_EQ(model.processes[63].size(), std::size(texts));
    for (size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(texts[i].name);
        const sim::Process &p = model.processes[63][i];
        EXPECT_EQ(p.pin, static_cast<int32_t>(i + 1));
        EXPECT_EQ(nameOf(model, p), texts[i].nameRead);
        EXPECT_EQ(programOf(model, p), texts[i].programRead);
        EXPECT_EQ(p.creationTime, run.processes[i].startLocal);  // offset 0
        // From here on, values process() never set: they must read back as these defaults.
        EXPECT_EQ(p.priority, 150);
        EXPECT_EQ(p.initialPriority, 150);
        EXPECT_EQ(p.cpuTimeAtFrom, 0);
        EXPECT_EQ(p.busy, 0);
        EXPECT_EQ(p.from, 0);
        EXPECT_EQ(p.until, sim::NEVER);
    }
    ASSERT_EQ(model.processes[0].size(), 1u);
    const sim::Process &n = model.processes[0][0];
    EXPECT_EQ(n.pin, 4'194'304);
    EXPECT_EQ(n.priority, 255);
    EXPECT_EQ(n.initialPriority, 0);
    EXPECT_EQ(n.cpuTimeAtFrom, 51'203'117);
    EXPECT_EQ(n.busy, 2'500'001);
    EXPECT_EQ(n.from, 5 * SECOND);
    EXPECT_EQ(n.creationTime, numbers.startLocal);
    ASSERT_EQ(model.processes[1].size(), 1u);
    EXPECT_EQ(model.processes[1][0].cpuTimeAtFrom, 999'999'999'999'999);
    EXPECT_EQ(model.processes[1][0].busy, 1);
    EXPECT_EQ(model.processes[1][0].until, 5 * SECOND);
}

}  // namespace

namespace {

// Whatever values a backend hands over, the file is one the reader takes,
// with each process on its processor and PIN.
TEST(SystemFileWriter, AnyValuesMakeAFileTheReaderTakes) {
    // The fixed seed makes a failure repeatable. All draws share this generator, so adding or
    // moving one changes every value after it.
    std::mt19937_64 random(12);
    auto any = [&](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    RecordedRun run;
    run.node = "\\R";
    run.osLetter = static_cast<char>(any(-128, 127));
    run.osNumber = static_cast<int>(any(-1000, 1000));
    run.processors = static_cast<int32_t>(any(1, 2000));
    // Half the range leaves room to add or subtract the offset of up to 30 hours without overflow.
    run.clockLocal = any(INT64_MIN / 2, INT64_MAX / 2);
    run.clockOffset = any(-30 * 3600 * SECOND, 30 * 3600 * SECOND);
    run.breakTime = any(-1, INT64_MAX);
    for (int32_t i = 0; i < 3000; ++i) {
        RecordedProcess p;
        // Goes past the last processor on purpose: with 20 processors, numbers 20 to 25 belong to
        // none, and such processes must be left out.
        p.cpu = static_cast<int32_t>(any(0, run.processors + 5));
        p.pin = i;  // one PIN a process: the reader refuses two at a time
        std::string name, program;
        // The length is drawn once, as the loop starts; the bytes may be anything, including NUL
        // and line ends.
        for (int64_t n = any(0, 36); n > 0; --n) name += static_cast<char>(any(0, 255));
        for (int64_t n = any(0, 36); n > 0; --n) program += static_cast<char>(any(0, 255));
        p.name.assign(name);
        p.program.assign(program);
        p.priority = static_cast<int16_t>(any(INT16_MIN, INT16_MAX));
        p.initialPriority = static_cast<int16_t>(any(INT16_MIN, INT16_MAX));
        p.startLocal = any(INT64_MIN / 2, INT64_MAX / 2);
        p.cpuTime = any(INT64_MIN, INT64_MAX);
        p.busy = any(-1, INT64_MAX);
        // Drawn independently of until, so a process may end before it begins; it still has to be
        // kept.
        p.from = any(-SECOND, INT64_MAX);
        p.until = any(-2, INT64_MAX);
        run.processes.push_back(p);
    }
    const std::string text = record::writeSystemFile(run);
    const sim::SystemModel model = read(text);
    size_t kept = 0;
    for (const auto &list : model.processes) kept += list.size();
    size_t onProcessors = 0;
    // Processors are limited to 1 to 1000: if 1500 were drawn, a process on 1200 would not count.
    // Each comparison adds 0 or 1.
    for (const RecordedProcess &p : run.processes)
        onProcessors += p.cpu < std::clamp(run.processors, 1, 1000);
    EXPECT_EQ(kept, onProcessors);
}

}  // namespace
