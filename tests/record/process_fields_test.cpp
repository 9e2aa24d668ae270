// The format's table of process fields: each kind reads back what it
// writes at the ends of its range, a cycle recording's process line reads
// back every field its recorder wrote (a value beyond a field's range
// written at its end, never as a line the reader refuses), and each reader
// takes exactly the keys of its statement.
#include "platform/common/calendar.h"
#include "platform/record/recorded_run.h"
#include "platform/record/recording_format.h"
#include "platform/record/recording_reader.h"
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_words.h"
#include "platform/sim/system_fields.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace platform;
using platform::record::IntervalProcess;
using platform::sim::FieldKind;
using platform::sim::FieldValue;
using platform::sim::ProcessField;

// Times and offsets in these tests count in microseconds, while the limit of an offset is given in
// minutes, so each use of that limit is multiplied by this.
constexpr int64_t MINUTE = 60 * MICROS_PER_SECOND;
// A pass's base as a host's clock gives it after 200 days up: far more
// digits than any value of a system file.
constexpr int64_t BASE = 200 * 86'400 * MICROS_PER_SECOND;

// A form is the list of fields that one kind of statement takes. The last test asks it for the
// expected answer, then compares that with what the reader did.
bool inForm(std::span<const ProcessField> form, ProcessField field) {
    return std::find(form.begin(), form.end(), field) != form.end();
}

// A value of the kind as its writer writes it, read back as its readers
// read a word: one word, without its quotes.
// word holds the text that a text's value points into.
sim::ValueStatus roundTrip(FieldKind kind, const FieldValue &written, FieldValue &read,
                           std::string &word, bool tabsCarried = true) {
    // Checks in this helper are EXPECT, not ASSERT, since a fatal check of gtest needs a function
    // that returns void. A failure is noted, and the reading still goes on to give its status.
    std::string text;
    sim::appendValue(text, kind, written, {sim::MOST_PROCESSORS, tabsCarried});
    std::vector<std::string_view> words;
    // A text with blanks must come out as one word, so the line is split by the reader's own rule
    // before the quotes are taken off. "Web Content" split in two would fail the count below.
    EXPECT_TRUE(sim::splitLine(text, words)) << text;
    EXPECT_EQ(words.size(), 1u) << text;
    word = sim::unquotedWord(text);
    return sim::readValue(kind, word, read);
}

TEST(ProcessFields, EachNumberKindReadsBackItsEndsAndHoldsWhatIsBeyondThem) {
    for (const FieldKind kind : {FieldKind::processor, FieldKind::pin, FieldKind::priority,
                                 FieldKind::seconds, FieldKind::busyPercent, FieldKind::readTime}) {
        // The expected ends come from the same table that the writer and reader use, so a changed
        // limit needs no change here.
        const sim::FieldLimits limits = sim::limitsOf(kind);
        // Each end must read back as itself, one step beyond it as that end, and the extremes of
        // int64_t likewise. The steps low - 1 and high + 1 need limits that are not themselves the
        // extremes of int64_t, or the sum would overflow.
        const struct {
            int64_t written, read;
        } cases[] = {
            {limits.low, limits.low},     {limits.high, limits.high},
            {limits.low - 1, limits.low}, {limits.high + 1, limits.high},
            {INT64_MIN, limits.low},      {INT64_MAX, limits.high},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(kind)) + ": " + std::to_string(c.written));
            FieldValue written, read;
            written.number = c.written;
            std::string word;
            // The status must be ok for values beyond the range too: the writer has already
            // brought them to an end, so the reader has nothing to refuse.
            ASSERT_EQ(roundTrip(kind, written, read, word), sim::ValueStatus::ok);
            EXPECT_EQ(read.number, c.read);
        }
    }
}

TEST(ProcessFields, StartsAndTextsReadBackAsWrittenOrFitted) {
    // Both texts are exactly as long as their field holds. They must come back whole, and with
    // "cut" or "/cut" added they must come back as these same texts, the tail dropped.
    const std::string group(CGROUP_NAME_MAX, 'g'), name(ATTRIBUTE_TEXT_BYTES, 'n');
    // The first columns are what is written, the last three what must be read. A start one
    // microsecond before FIRST_DATE with an offset one minute too large is held at both limits. In
    // texts, a quote or a control character becomes a question mark, one for one, so the two
    // quotes and the escape of the "say" row give three; a tab does so only where tabs are not
    // carried.
    const struct {
        FieldKind kind;
        int64_t number, offset;
        bool ownOffset;
        std::string text;
        bool tabsCarried;
        int64_t numberRead, offsetRead;
        std::string textRead;
    } cases[] = {
        {FieldKind::startTime, sim::FIRST_DATE, 0, false, "", true, sim::FIRST_DATE, 0, ""},
        {FieldKind::startTime, sim::LAST_DATE, -sim::MAX_OFFSET_MINUTES * MINUTE, true, "", true,
         sim::LAST_DATE, -sim::MAX_OFFSET_MINUTES * MINUTE, ""},
        {FieldKind::startTime, sim::FIRST_DATE - 1, sim::MAX_OFFSET_MINUTES * MINUTE + MINUTE, true,
         "", true, sim::FIRST_DATE, sim::MAX_OFFSET_MINUTES * MINUTE, ""},
        {FieldKind::shortText, 0, 0, false, name, true, 0, 0, name},
        {FieldKind::shortText, 0, 0, false, name + "cut", true, 0, 0, name},
        {FieldKind::shortText, 0, 0, false, "", true, 0, 0, ""},
        {FieldKind::shortText, 0, 0, false, "Web Content", true, 0, 0, "Web Content"},
        {FieldKind::shortText, 0, 0, false, "tab\there", true, 0, 0, "tab\there"},
        {FieldKind::shortText, 0, 0, false, "tab\there", false, 0, 0, "tab?here"},
        {FieldKind::shortText, 0, 0, false, "say \"hi\"\x1b", true, 0, 0, "say ?hi??"},
        {FieldKind::groupText, 0, 0, false, group, true, 0, 0, group},
        {FieldKind::groupText, 0, 0, false, group + "/cut", true, 0, 0, group},
    };
    for (const auto &c : cases) {
        // The text is cut to 40 characters here because the longest rows would fill the failure
        // message.
        SCOPED_TRACE(c.text.substr(0, 40) + " " + std::to_string(c.number));
        FieldValue written, read;
        written.number = c.number;
        written.offset = c.offset;
        written.ownOffset = c.ownOffset;
        written.text = c.text;
        std::string word;
        ASSERT_EQ(roundTrip(c.kind, written, read, word, c.tabsCarried), sim::ValueStatus::ok);
        // A start is compared by its numbers and the other kinds by their text; the columns that a
        // kind does not use hold zeros or empty texts.
        if (c.kind == FieldKind::startTime) {
            EXPECT_EQ(read.number, c.numberRead);
            EXPECT_EQ(read.ownOffset, c.ownOffset);
            // Without an offset of its own, a start says nothing about one, so what the reader
            // leaves in this member is not checked.
            if (c.ownOffset) {
                EXPECT_EQ(read.offset, c.offsetRead);
            }
        } else {
            EXPECT_EQ(read.text, c.textRead);
        }
    }
}

// A recording of a snapshot block of the lines given (their read times
// count from BASE) and, where there are any, a pass block after it.
std::string recordingOf(const std::string &snapshotLines, const std::string &passLines = "") {
    // The interval of 1 second in this header agrees with the step of localTime between the two
    // blocks below.
    std::string text = "recording 2\nnode \\EDGE\ninterval 1\n";
    record::PassLine pass;
    pass.snapshot = true;
    pass.localTime = julianFromCivil(2027, 1, 3, 0, 0, 0);
    pass.base = BASE;
    // The position in bytes where the snapshot block starts, just after the header. It must be
    // taken before the pass line is appended, since the end line and a later pass both refer back
    // to it.
    const size_t snapshotAt = text.size();
    record::appendPassLine(text, pass);
    text += snapshotLines;
    record::appendEndLine(text, snapshotAt, 0);
    if (passLines.empty()) return text;
    // The same PassLine serves the second block, so its base stays BASE and the read times of
    // change lines count from there as well.
    pass.snapshot = false;
    pass.number = 1;
    pass.localTime += MICROS_PER_SECOND;
    // A pass block names the position of the snapshot it builds on.
    pass.snapshotAt = static_cast<int64_t>(snapshotAt);
    const size_t passAt = text.size();
    record::appendPassLine(text, pass);
    text += passLines;
    record::appendEndLine(text, passAt, 1);
    return text;
}

IntervalProcess processAt(uint32_t id, int32_t cpu, int32_t pin, int16_t priority,
                          int64_t local, int64_t offset, int64_t cpuTime, int64_t read) {
    IntervalProcess p;
    p.id = id;
    p.cpu = cpu;
    p.pin = pin;
    p.priority = priority;
    // The mirror image of the priority, so that a writer or reader that swaps the two is noticed.
    // It also leaves the range at the opposite end: a priority of MAX_PRIORITY + 1 gives -1 here,
    // and -1 gives MAX_PRIORITY + 1.
    p.initialPriority = static_cast<int16_t>(sim::MAX_PRIORITY - priority);
    // The start is given as local time and stored without its offset. With the westmost offset,
    // which is negative, the stored time is later than the local one, here beyond LAST_DATE
    // itself.
    p.creationTime = local - offset;
    p.startOffset = offset;
    p.cpuTime = cpuTime;
    p.readAt = BASE + read;
    return p;
}

TEST(ProcessFields, ACycleRecordingReadsBackEveryFieldItsRecorderWrote) {
    const int64_t westmost = -sim::MAX_OFFSET_MINUTES * MINUTE;
    const sim::FieldLimits readTimes = sim::limitsOf(FieldKind::readTime);
    // The highest ends, the lowest, and values beyond each: the last two
    // lines are written at the ends of their fields and read as such.
    std::vector<IntervalProcess> written = {
        processAt(1, sim::MOST_PROCESSORS - 1, sim::MAX_PIN, sim::MAX_PRIORITY, sim::LAST_DATE,
                  westmost, sim::MAX_SECONDS_MICROS, readTimes.high),
        processAt(2, 0, 0, 0, sim::FIRST_DATE, 0, 0, readTimes.low),
        processAt(3, sim::MOST_PROCESSORS + 5, sim::MAX_PIN + 1, sim::MAX_PRIORITY + 1,
                  sim::LAST_DATE, 0, sim::MAX_SECONDS_MICROS + 1, readTimes.high + 1),
        processAt(4, -1, -1, -1, sim::FIRST_DATE, 0, -1, readTimes.low - 1),
    };
    // Copied before the texts are assigned below, so the first element here has no name, program
    // or owner; the comparison takes written[0] for that process instead.
    const std::vector<IntervalProcess> read = {
        written[0], written[1],
        processAt(3, sim::MOST_PROCESSORS - 1, sim::MAX_PIN, sim::MAX_PRIORITY, sim::LAST_DATE, 0,
                  sim::MAX_SECONDS_MICROS, readTimes.high),
        processAt(4, 0, 0, 0, sim::FIRST_DATE, 0, 0, readTimes.low),
    };
    written[0].name.assign(std::string(ATTRIBUTE_TEXT_BYTES, 'n'));
    written[0].program.assign("/a program/with\tblanks");
    written[0].owner.assign("SUPER.SUPER");
    // One name for each process, by the same index as written: the longest, none at all, and two
    // short ones.
    const std::vector<std::string> cgroups = {std::string(CGROUP_NAME_MAX, 'g'), "", "/x", "/y"};

    const std::string dir = temporaryDirectory();
    std::string lines;
    for (size_t i = 0; i < written.size(); ++i)
        record::appendProcessLine(lines, written[i], BASE, 0, cgroups[i], readTimes.low);
    writeFile(dir + "/edge.sys", recordingOf(lines));
    record::RecordingReader reader;
    std::string error;
    ASSERT_TRUE(reader.open(record::OpenedFile(dir + "/edge.sys"), error)) << error;
    ASSERT_TRUE(reader.first()) << reader.error();
    const std::vector<record::ReplayedProcess> &processes = reader.processes();
    // Fatal, because the loop below would pass without checking anything if the reader gave no
    // processes.
    ASSERT_EQ(processes.size(), read.size());
    for (const record::ReplayedProcess &replayed : processes) {
        const IntervalProcess &got = replayed.process;
        SCOPED_TRACE(got.id);
        // Ids run from 1 in the order of the vectors, so id - 1 is the index. Matching by id makes
        // the order in which the reader lists the processes irrelevant.
        const IntervalProcess &want = got.id == 1 ? written[0] : read[got.id - 1];
        EXPECT_EQ(got.cpu, want.cpu);
        EXPECT_EQ(got.pin, want.pin);
        EXPECT_EQ(record::textOf(got.name), record::textOf(want.name));
        EXPECT_EQ(record::textOf(got.program), record::textOf(want.program));
        EXPECT_EQ(record::textOf(got.owner), record::textOf(want.owner));
        EXPECT_EQ(got.priority, want.priority);
        EXPECT_EQ(got.initialPriority, want.initialPriority);
        EXPECT_EQ(got.creationTime, want.creationTime);
        EXPECT_EQ(got.startOffset, want.startOffset);
        EXPECT_EQ(got.cpuTime, want.cpuTime);
        EXPECT_EQ(got.readAt, want.readAt);
        // A process holds a reference to its cgroup, not the name, so the name is asked of the
        // reader.
        EXPECT_EQ(reader.cgroupName(got.cgroup), cgroups[got.id - 1]);
    }
}

// A change line gives what changed, also a name that became empty.
TEST(ProcessFields, AChangeLineCarriesANameThatBecameEmpty) {
    IntervalProcess before = processAt(1, 0, 7, 150, sim::FIRST_DATE, 0, 0, 0);
    before.name.assign("$OLD");
    // The name emptied alone, emptied together with a move from cpu 0 to 3, and replaced by one
    // with a blank, which must stay one word in the line.
    const struct {
        const char *name;
        int32_t cpu;
    } changes[] = {{"", 0}, {"", 3}, {"$NEW NAME", 0}};
    const std::string dir = temporaryDirectory();
    for (const auto &change : changes) {
        SCOPED_TRACE(change.name);
        IntervalProcess now = before;
        now.name.assign(change.name);
        now.cpu = change.cpu;
        // Makes sure that the pair differs in nothing but place and name, the case this test
        // writes as a change line.
        ASSERT_TRUE(record::placeOrNameOnly(before, now));
        std::string snapshot, pass;
        record::appendProcessLine(snapshot, before, BASE, 0, "");
        record::appendChangeLine(pass, before, now, BASE, std::nullopt);
        writeFile(dir + "/c.sys", recordingOf(snapshot, pass));
        record::RecordingReader reader;
        std::string error;
        ASSERT_TRUE(reader.open(record::OpenedFile(dir + "/c.sys"), error)) << error;
        // Going to pass 1 needs the snapshot as well, since the change line gives only part of the
        // process.
        ASSERT_TRUE(reader.goTo(1)) << reader.error();
        ASSERT_EQ(reader.processes().size(), 1u);
        EXPECT_EQ(record::textOf(reader.processes()[0].process.name), change.name) << pass;
        // In the rows where the cpu stays 0, this shows that a change of name leaves the place as
        // the snapshot gave it.
        EXPECT_EQ(reader.processes()[0].process.cpu, change.cpu);
    }
}

// A word for each field that its kind reads.
std::string wordOf(const sim::FieldSpec &spec) {
    FieldValue value;
    // Number and text are both set, and the kind decides which of them is written. The highest
    // value is within the range by definition, so a refusal is not due to the value.
    value.number = sim::limitsOf(spec.kind, sim::MOST_PROCESSORS).high;
    value.text = "x";
    std::string word = std::string(spec.key) + "=";
    sim::appendValue(word, spec.kind, value);
    return word;
}

// Tries each field of the table in three statements: a process of a system file, a process line
// and a change line of a recording. The reader must accept it exactly when that statement's form
// lists it, and otherwise name it as unknown.
TEST(ProcessFields, EachReaderTakesExactlyTheKeysOfItsStatement) {
    const std::string dir = temporaryDirectory();
    for (const sim::FieldSpec &spec : sim::PROCESS_FIELDS) {
        SCOPED_TRACE(spec.key);
        // These two already stand in the lines below, so adding them again would test a repeated
        // key instead. For them the line is tried as it is.
        const bool required = spec.field == ProcessField::cpu || spec.field == ProcessField::pin;
        const std::string word = required ? "" : " " + wordOf(spec);
        const std::string unknown = "unknown field '" + std::string(spec.key) + "'";

        sim::SystemModel model;
        std::string error;
        // Processors count from 0, so 999 is the last of 1000.
        const bool parsed = sim::parseSystemText("processors 1000\nprocess cpu=999 pin=1" + word + "\n",
                                                 "f.sys", model, error);
        EXPECT_EQ(parsed, inForm(sim::SYSTEM_PROCESS_FORM, spec.field)) << error;
        if (!parsed) {
            // The process statement is the second line of the text, hence the 2.
            EXPECT_EQ(error, "f.sys:2: " + unknown);
        }

        writeFile(dir + "/p.sys", recordingOf("p 1 cpu=0 pin=1" + word + "\n"));
        record::RecordingReader processLine;
        // Opening must succeed even with a field that the reader refuses: the block's lines are
        // judged when first() reads them.
        ASSERT_TRUE(processLine.open(record::OpenedFile(dir + "/p.sys"), error)) << error;
        const bool processRead = processLine.first();
        EXPECT_EQ(processRead, inForm(sim::PROCESS_LINE_FORM, spec.field)) << processLine.error();
        if (!processRead) {
            EXPECT_NE(processLine.error().find(unknown), std::string::npos);
        }

        // The change line already has its two readings, so here it is those that are not repeated,
        // while cpu and pin are added like the other fields.
        const bool reading = spec.field == ProcessField::cputime || spec.field == ProcessField::read;
        const std::string changeWord = reading ? "" : " " + wordOf(spec);
        writeFile(dir + "/c.sys",
                  recordingOf("p 1 cpu=0 pin=1\n", "c 1 cputime=1 read=0" + changeWord + "\n"));
        record::RecordingReader changeLine;
        ASSERT_TRUE(changeLine.open(record::OpenedFile(dir + "/c.sys"), error)) << error;
        // The snapshot's line holds only cpu and pin, which the check above has shown to be
        // accepted, so a refusal here comes from the change line.
        const bool changeRead = changeLine.goTo(1);
        EXPECT_EQ(changeRead, inForm(sim::CHANGE_LINE_FORM, spec.field)) << changeLine.error();
        if (!changeRead) {
            EXPECT_NE(changeLine.error().find(unknown + " in a change"), std::string::npos);
        }
    }
}

}  // namespace
