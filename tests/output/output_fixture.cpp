/*
 * Builds the surroundings of an output test and the data it displays. SetUp makes a temporary
 * folder, resets the globals and installs the standard simulated system; TearDown undoes the run.
 * In between, makeRecord and setList fill the process list, and openOut points the OUT alias at a
 * file or device.
 */
#include "output_fixture.h"

#include "output/out_file.h"

#include "platform/common/calendar.h"
#include "platform/system.h"
#include "tests/support/run_state.h"
#include "tests/support/simulated_system.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace output_test {

namespace {
// Must agree with the +02:00 in STANDARD_SYSTEM's clock line: 16:42:07 local is 14:42:07 GMT.
constexpr int64_t NODE_OFFSET = 2 * 3600 * platform::MICROS_PER_SECOND;
}

int64_t localTime(int year, int month, int day, int hour, int minute, int second,
                  int64_t micros) {
    return platform::julianFromCivil(year, month, day, hour, minute, second, micros) -
           NODE_OFFSET;
}

int64_t cpuTime(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t micros) {
    // One day, 2 hours, 3 minutes and 4 seconds become 26 hours, 1563 minutes, then 93784 seconds.
    return (((days * 24 + hours) * 60 + minutes) * 60 + seconds) * platform::MICROS_PER_SECOND +
           micros;
}

namespace {

CountedName counted(std::string_view text, bool blankFilled) {
    CountedName name{};
    if (blankFilled) std::memset(name.text, ' ', NAME_BYTES);
    name.length = static_cast<int16_t>(text.size());
    // length counts the text alone, not the fill, and text must fit in NAME_BYTES. An empty view
    // may hold a null pointer, which memcpy must not be given.
    if (!text.empty()) std::memcpy(name.text, text.data(), text.size());
    return name;
}

}  // namespace

ProcessRecord makeRecord(const RecordFields &fields) {
    ProcessRecord record{};
    record.cpu = fields.cpu;
    record.pin = fields.pin;
    record.priA = fields.priA;
    record.priB = fields.priB;
    record.cpuTime = fields.cpuTime;
    record.startTime = fields.startTime;
    record.busy = fields.busy;
    // Adding 1 keeps this word from being zero for processor 0.
    record.handle.words[0] = static_cast<uint16_t>(fields.cpu + 1);
    record.handle.words[1] = static_cast<uint16_t>(fields.pin);
    record.programFile = counted(fields.program, false);
    record.name5 = counted("", false);
    record.processName = counted(fields.name, true);
    return record;
}

void setList(const std::vector<ProcessRecord> &records) {
    makeProcessTables();
    // The order given is kept; nothing is sorted here.
    for (size_t i = 0; i < records.size(); ++i) processList[i] = records[i];
    listCount = static_cast<int32_t>(records.size());
}

std::string internalName(std::string_view external) {
    std::string name(external);
    // Pads with blanks or cuts, so "=OUT" gets 20 blanks.
    name.resize(INTERNAL_NAME_BYTES, ' ');
    return name;
}

std::string outAlias() { return internalName("=OUT"); }

std::string joinLines(const std::vector<std::string> &lines, std::string_view end) {
    std::string text;
    for (const std::string &line : lines) text += line + std::string(end);
    return text;
}

void OutputTest::SetUp() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "mirador-output-XXXXXX").string();
    // mkdtemp replaces the X's in place, so folder_ is set from pattern afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    resetRunState();
    installSystem(STANDARD_SYSTEM);
}

void OutputTest::TearDown() {
    // Files are closed before their folder is removed.
    platform::closeAllFiles();
    resetRunState();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void OutputTest::installSystem(std::string_view text) {
    auto system = simulatedSystemFromText(text);
    ASSERT_TRUE(system);
    // Qualified, since the bare name would find this member function.
    platform::installSystem(std::move(system));
}

int16_t OutputTest::openOut(const std::string &name) {
    platform::registerOutName(name);
    return OPENOUTFILE(outAlias().c_str(), outFile);
}

std::string OutputTest::tempPath(std::string_view name) const {
    return folder_ + "/" + std::string(name);
}

}  // namespace output_test
