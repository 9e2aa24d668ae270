// Sampling: asks the platform for the same attributes of one process after
// another, processor by processor, and keeps each answer as a record of the
// sample table.
#include "sampling/sample.h"

#include "lib/line_buffer.h"
#include "platform/procedures.h"
#include "sampling/process_filter.h"
#include "sampling/process_record.h"

#include <cstring>
#include <string_view>

namespace {

// The attributes asked for, and where their values lie in the answer. The
// control group is asked for only by a run whose output or recording shows
// it (see groupIsShown): on the host it is a read of its own for every new
// process. It is the last fixed value, so that the two lists differ in it
// alone.
constexpr int16_t WITH_GROUP[] = {
    ATTR_PROCESS_TYPE,  ATTR_CPU_TIME,      ATTR_PIN,
    ATTR_PRIORITY,      ATTR_INITIAL_PRIORITY,
    ATTR_PROCESS_STATE, ATTR_PROCESS_HANDLE, ATTR_CREATION_TIME,
    ATTR_SUBTYPE,       ATTR_CPU_TIME_READ,  ATTR_CGROUP_NUMBER, ATTR_HOME_TERMINAL,
    ATTR_PROGRAM_FILE,  ATTR_OWNER_NAME,     ATTR_PROCESS_NAME,
};
constexpr int16_t WITHOUT_GROUP[] = {
    ATTR_PROCESS_TYPE,  ATTR_CPU_TIME,      ATTR_PIN,
    ATTR_PRIORITY,      ATTR_INITIAL_PRIORITY,
    ATTR_PROCESS_STATE, ATTR_PROCESS_HANDLE, ATTR_CREATION_TIME,
    ATTR_SUBTYPE,       ATTR_CPU_TIME_READ,  ATTR_HOME_TERMINAL,
    ATTR_PROGRAM_FILE,  ATTR_OWNER_NAME,     ATTR_PROCESS_NAME,
};
template <size_t N>
constexpr int16_t countOf(const int16_t (&)[N]) {
    return static_cast<int16_t>(N);
}

// The strings end the list, in the order in which SAVESAMPLE reads them.
constexpr int16_t STRINGS[] = {ATTR_HOME_TERMINAL, ATTR_PROGRAM_FILE, ATTR_OWNER_NAME,
                               ATTR_PROCESS_NAME};
constexpr int16_t STRING_COUNT = sizeof STRINGS / sizeof STRINGS[0];

template <size_t N>
constexpr bool stringsEndTheList(const int16_t (&list)[N]) {
    for (size_t i = 0; i < N; ++i) {
        const size_t fromEnd = N - i;
        const bool isString = attributeWords(ProcessAttribute(list[i])) == 0;
        if (isString != (fromEnd <= STRING_COUNT)) return false;
        if (isString && list[i] != STRINGS[STRING_COUNT - fromEnd]) return false;
    }
    return true;
}
static_assert(stringsEndTheList(WITH_GROUP) && stringsEndTheList(WITHOUT_GROUP),
              "SAVESAMPLE reads the fixed values, then these strings");

// Byte offset of an attribute's value in the answer: the fixed values asked
// for before it. -1 when it is not asked for.
template <size_t N>
constexpr int valueOffset(const int16_t (&list)[N], ProcessAttribute attribute) {
    int at = 0;
    for (const int16_t asked : list) {
        if (asked == attribute) return at;
        at += 2 * attributeWords(ProcessAttribute(asked));
    }
    return -1;
}

// The values before the group lie at the same places in both answers.
template <size_t N>
constexpr int offsetInBoth(const int16_t (&list)[N], ProcessAttribute attribute) {
    const int at = valueOffset(list, attribute);
    return at == valueOffset(WITH_GROUP, attribute) &&
                   at < valueOffset(WITH_GROUP, ATTR_CGROUP_NUMBER)
               ? at
               : -1;
}

constexpr int CPU_TIME_AT = offsetInBoth(WITHOUT_GROUP, ATTR_CPU_TIME);
constexpr int PIN_AT = offsetInBoth(WITHOUT_GROUP, ATTR_PIN);
constexpr int PRIORITY_AT = offsetInBoth(WITHOUT_GROUP, ATTR_PRIORITY);
constexpr int INITIAL_PRIORITY_AT = offsetInBoth(WITHOUT_GROUP, ATTR_INITIAL_PRIORITY);
constexpr int HANDLE_AT = offsetInBoth(WITHOUT_GROUP, ATTR_PROCESS_HANDLE);
constexpr int CREATION_TIME_AT = offsetInBoth(WITHOUT_GROUP, ATTR_CREATION_TIME);
constexpr int CPU_TIME_READ_AT = offsetInBoth(WITHOUT_GROUP, ATTR_CPU_TIME_READ);
constexpr int CGROUP_NUMBER_AT = valueOffset(WITH_GROUP, ATTR_CGROUP_NUMBER);
static_assert(CPU_TIME_AT >= 0 && PIN_AT >= 0 && PRIORITY_AT >= 0 && INITIAL_PRIORITY_AT >= 0 &&
                  HANDLE_AT >= 0 && CREATION_TIME_AT >= 0 && CPU_TIME_READ_AT >= 0 &&
                  CGROUP_NUMBER_AT >= 0,
              "every value SAVESAMPLE keeps is asked for, at the same place in both lists");

// The list a pass asks with, and where its strings begin.
struct AttributeList {
    const int16_t *attributes;
    int16_t count;
    int stringsAt;
    bool hasGroup;
};
constexpr AttributeList ASKED_WITH_GROUP = {
    WITH_GROUP, countOf(WITH_GROUP), valueOffset(WITH_GROUP, ProcessAttribute(STRINGS[0])), true};
constexpr AttributeList ASKED_WITHOUT_GROUP = {
    WITHOUT_GROUP, countOf(WITHOUT_GROUP),
    valueOffset(WITHOUT_GROUP, ProcessAttribute(STRINGS[0])), false};

// Whether this run's output or recording shows the processes' control
// groups, or its filter selects by them: a JSON report, a metrics
// exposition and a recording carry them; a text report does not.
bool groupIsShown() {
    return REPORTFORMAT_() != REPORT_TEXT || RECORDING_() != 0 || filterSelectsGroups();
}

constexpr int16_t RETURN_WORDS = 98;
constexpr int RETURN_BYTES = RETURN_WORDS * 2;

// The one search the program makes: attribute 11 against two words of
// 0xC000, which the platform answers with every process of the processor.
// The optional arguments are constants, or made once a processor: an
// Optional made for each call is written to memory in pieces and read back
// whole to be passed, which stalls every call of the pass.
constexpr Optional<int16_t> SEARCH_OPTION{2};
constexpr Optional<int32_t> NO_WAIT{};
constexpr int16_t SEARCH_ATTRIBUTES[] = {ATTR_PROCESS_TYPE};
constexpr int16_t SEARCH_VALUES[] = {static_cast<int16_t>(0xC000), static_cast<int16_t>(0xC000)};

constexpr int16_t DETAIL_PROCESS_RETURNED = 1;

// Reads one value of the answer; values are in native byte order.
template <typename T>
T valueAt(const char *answer, int at) {
    T value;
    std::memcpy(&value, answer + at, sizeof value);
    return value;
}

// The string of the answer that begins at byte at: its length word, its
// bytes, a pad byte after an odd length. Moves at past it. The length is outside input: it
// is held to the record's 36 bytes and to what is left of the answer.
std::string_view stringAt(const char *answer, int &at) {
    if (at + 2 > RETURN_BYTES) return {};
    int length = valueAt<int16_t>(answer, at);
    at += 2;
    if (length < 0) length = 0;
    const int available = RETURN_BYTES - at;
    const int kept = length < available ? length : available;
    const std::string_view text(answer + at, static_cast<size_t>(kept));
    at += length + (length & 1);
    return text.substr(0, NAME_BYTES);
}

void store(CountedName &field, std::string_view text) {
    field.length = static_cast<int16_t>(text.size());
    std::memcpy(field.text, text.data(), text.size());
}

void append(std::string_view text) {
    std::memcpy(linePtr, text.data(), text.size());
    linePtr += text.size();
}

[[noreturn]] void capacityStop() {
    linePtr = lineBuffer;
    append("Number of ");
    linePtr += DNUMOUT(linePtr, maxProcesses, 10);
    append(" processes exceeded");
    PROCESS_STOP_(nullptr, {}, 1, lineBuffer, lineLength());
}

}  // namespace

void SAMPLE() {
    int16_t cpu = 0;
    int32_t pin = 0;
    int16_t errorDetail = 0;
    int16_t returnedWords = 0;
    int16_t answerWords[RETURN_WORDS] = {};
    const char *answer = reinterpret_cast<const char *>(answerWords);
    char blanks[NAME_BYTES];
    const AttributeList &asked = groupIsShown() ? ASKED_WITH_GROUP : ASKED_WITHOUT_GROUP;

    // Stores the answer of the current call as the next sample record.
    // Returns 1 when the table is already full, 0 when the process is kept.
    auto SAVESAMPLE = [&]() -> int16_t {
        if (sampleCount == maxProcesses) return 1;
        ProcessRecord &record = sampleTable[sampleCount];
        record.cpu = cpu;
        record.pin = valueAt<int32_t>(answer, PIN_AT);
        record.priA = valueAt<int16_t>(answer, PRIORITY_AT);
        record.priB = valueAt<int16_t>(answer, INITIAL_PRIORITY_AT);
        record.cpuTime = valueAt<int64_t>(answer, CPU_TIME_AT);
        record.cpuTimeReadAt = valueAt<int64_t>(answer, CPU_TIME_READ_AT);
        record.startTime = valueAt<int64_t>(answer, CREATION_TIME_AT);
        record.busy = 0;
        record.cpuDelta = 0;
        record.handle = valueAt<ProcessHandle>(answer, HANDLE_AT);
        record.cgroupNumber = asked.hasGroup ? valueAt<int32_t>(answer, CGROUP_NUMBER_AT) : 0;
        int at = asked.stringsAt;
        stringAt(answer, at);  // attribute 82 is asked for but not kept
        store(record.programFile, stringAt(answer, at));
        store(record.name5, stringAt(answer, at));
        const std::string_view name = stringAt(answer, at);
        store(record.processName, name);
        std::memcpy(record.processName.text + name.size(), blanks, NAME_BYTES - name.size());
        ++sampleCount;
        return 0;
    };
    auto saveOrStop = [&] {
        if (SAVESAMPLE() == 1) capacityStop();
    };

    sampleCount = 0;
    std::memset(blanks, ' ', sizeof blanks);
    const int16_t processors = PROCESSOR_GETCOUNT_();
    for (cpu = 0; cpu < processors; ++cpu) {
        pin = 0;
        const Optional<int16_t> scanned = cpu;
        for (bool scanning = true; scanning;) {
            const int16_t result = PROCESS_GETINFOLIST_(
                scanned, &pin, nullptr, 0, nullptr, asked.attributes, asked.count,
                answerWords, RETURN_WORDS, &returnedWords, &errorDetail, SEARCH_OPTION,
                SEARCH_ATTRIBUTES, 1, SEARCH_VALUES, 2, NO_WAIT);
            switch (result) {
                case GETINFO_OK:
                case GETINFO_TRUNCATED:
                    saveOrStop();
                    scanning = pin != -1;
                    break;
                case GETINFO_NO_MORE:
                case GETINFO_UNAVAILABLE: scanning = false; break;
                case GETINFO_PARTIAL:
                    if (errorDetail == DETAIL_PROCESS_RETURNED) saveOrStop();
                    scanning = false;
                    break;
                default:
                    // Hand the fault to the debugger, then ask again from
                    // where the failed call left the PIN.
                    DEBUG();
                    break;
            }
        }
    }
}
