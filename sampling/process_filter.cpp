// The filter is read from the platform once, at the first question, into
// tables of its own size; a row is then compared without allocating.
#include "sampling/process_filter.h"

#include "lib/kvtlib.h"
#include "platform/procedures.h"

#include <algorithm>
#include <cstring>

namespace {

// The longest value the filter compares: a control group's name.
constexpr int16_t VALUE_MOST = CGROUP_NAME_MAX;
constexpr int16_t NAME_AFTER_NODE = 0;

// The texts of one kind, one after another in one block. A value longer
// than VALUE_MOST is kept cut, and matches nothing.
struct Texts {
    // The value starts at bytes + at and runs for length bytes, with no terminator. whole is false
    // when the platform did not return the value with FERR_OK.
    struct Text {
        int32_t at;
        int16_t length;
        bool whole;
    };
    int32_t count = 0;
    char *bytes = nullptr;
    Text *texts = nullptr;

    std::string_view operator[](int32_t i) const {
        return {bytes + texts[i].at, static_cast<size_t>(texts[i].length)};
    }
    bool whole(int32_t i) const { return texts[i].whole; }
};

struct Filter {
    bool loaded = false;
    bool given = false;
    char text[FILTER_TEXT_MAX];
    int16_t textLength = 0;
    Texts users, patterns, cgroups;
    int32_t pinCount = 0;
    int32_t *pins = nullptr;  // ascending
} filter;

// Shared scratch: loadTexts and loadPins read each value through it, and groupMatches keeps its
// group name here while comparing. A view of it holds only until the next use.
char valueBuffer[VALUE_MOST];

// Asks for the values by index with no buffer, so that only their lengths come back, until the
// platform says there is no such index. The values "root" and "www-data" give a count of 2 and add
// 12 to bytes.
int32_t countOf(int16_t kind, int64_t &bytes) {
    int32_t count = 0;
    int16_t length = 0;
    while (REPORTFILTER_(kind, count, nullptr, 0, length) != FERR_NO_SUCH_FILE) {
        // The same cap as in loadTexts: the sum must cover what is copied there, or the block
        // would be too small.
        bytes += std::min(length, VALUE_MOST);
        ++count;
    }
    return count;
}

// Never returns null: without room the program stops. At least one byte is asked for, since values
// that are all empty add up to 0.
void *tableOf(int64_t bytes) {
    void *table = TABLESPACE_ALLOCATE_(std::max<int64_t>(bytes, 1));
    if (table == nullptr) {
        static constexpr std::string_view NO_ROOM = "No room for the tables of the filter";
        PROCESS_STOP_(nullptr, {}, 1, NO_ROOM.data(), static_cast<int16_t>(NO_ROOM.size()));
    }
    return table;
}

// Two readings: the first sizes the block, the second fills it. "root" and "www-data" become
// entries at 0 with length 4 and at 4 with length 8. Without values both pointers stay null, and
// count 0 keeps the loops off them.
void loadTexts(int16_t kind, Texts &texts) {
    int64_t bytes = 0;
    texts.count = countOf(kind, bytes);
    if (texts.count == 0) return;
    texts.bytes = static_cast<char *>(tableOf(bytes));
    texts.texts = static_cast<Texts::Text *>(
        tableOf(int64_t{texts.count} * int64_t{sizeof(Texts::Text)}));
    int32_t at = 0;
    for (int32_t i = 0; i < texts.count; ++i) {
        int16_t length = 0;
        const bool whole = REPORTFILTER_(kind, i, valueBuffer, VALUE_MOST, length) == FERR_OK;
        const int16_t placed = std::min(length, VALUE_MOST);
        std::memcpy(texts.bytes + at, valueBuffer, static_cast<size_t>(placed));
        texts.texts[i] = {at, placed, whole};
        at += placed;
    }
}

void loadPins() {
    int64_t bytes = 0;
    filter.pinCount = countOf(FILTER_PIN, bytes);
    if (filter.pinCount == 0) return;
    filter.pins = static_cast<int32_t *>(tableOf(int64_t{filter.pinCount} * 4));
    for (int32_t i = 0; i < filter.pinCount; ++i) {
        int16_t length = 0;
        // One byte less than the buffer is offered, to leave room for the terminator that DNUMIN's
        // text gets below.
        REPORTFILTER_(FILTER_PIN, i, valueBuffer, VALUE_MOST - 1, length);
        valueBuffer[std::min<int16_t>(length, VALUE_MOST - 1)] = '\0';
        int32_t pin = -1;
        DNUMIN(valueBuffer, pin, 10);
        filter.pins[i] = pin;
    }
    // shownByFilter looks the PIN up by binary search, which needs this order.
    std::sort(filter.pins, filter.pins + filter.pinCount);
}

// Each public function comes through here, so whichever is called first does the loading. Without
// a filter the counts stay 0, and the platform is still asked only once.
const Filter &loaded() {
    if (filter.loaded) return filter;
    filter.loaded = true;
    filter.given =
        REPORTFILTER_(FILTER_AS_GIVEN, 0, filter.text, FILTER_TEXT_MAX, filter.textLength) !=
        FERR_NO_SUCH_FILE;
    // The reported length may exceed the buffer; filterText must not view past its end.
    filter.textLength = std::min(filter.textLength, FILTER_TEXT_MAX);
    if (!filter.given) return filter;
    loadTexts(FILTER_USER, filter.users);
    loadTexts(FILTER_NAME, filter.patterns);
    loadTexts(FILTER_CGROUP, filter.cgroups);
    loadPins();
    return filter;
}

std::string_view textOf(const CountedName &name) {
    return {name.text, static_cast<size_t>(std::clamp<int16_t>(name.length, 0, NAME_BYTES))};
}

// The name as the Name column shows it, after its node.
std::string_view nameAfterNode(const ProcessRecord &record, char (&piece)[NAME_BYTES]) {
    // The result points into the caller's piece, or into the record when the name cannot be
    // decomposed, so both must outlive it.
    int16_t length = 0;
    if (FILENAME_DECOMPOSE_(record.processName.text, record.processName.length, piece,
                            NAME_BYTES, length, NAME_AFTER_NODE) != FERR_OK)
        return textOf(record.processName);
    return {piece, static_cast<size_t>(length)};
}

// The program file's last name: its last piece, and of a path (a host's)
// what follows the last '/'.
std::string_view programLastName(const ProcessRecord &record, char (&piece)[NAME_BYTES]) {
    std::string_view last = textOf(record.programFile);
    // Goes up a level at a time until the call fails, keeping the last piece that succeeded. If
    // level 0 already fails, the whole program file name is used.
    for (int16_t level = 0; level < NAME_BYTES; ++level) {
        int16_t length = 0;
        if (FILENAME_DECOMPOSE_(record.programFile.text, record.programFile.length, piece,
                                NAME_BYTES, length, level) != FERR_OK)
            break;
        last = std::string_view(piece, static_cast<size_t>(length));
    }
    // "/usr/sbin/nginx" has its last slash at 9, so the result is "nginx".
    const size_t slash = last.rfind('/');
    return slash == std::string_view::npos ? last : last.substr(slash + 1);
}

// Any result other than MATCH_FOUND, an error included, counts as no match.
bool matches(std::string_view text, std::string_view pattern) {
    return WILDCARDMATCH(text.data(), static_cast<int16_t>(text.size()), pattern.data(),
                         static_cast<int16_t>(pattern.size())) == MATCH_FOUND;
}

bool nameMatches(const Texts &patterns, const ProcessRecord &record) {
    char name[NAME_BYTES], program[NAME_BYTES];
    const std::string_view shownName = nameAfterNode(record, name);
    const std::string_view programName = programLastName(record, program);
    for (int32_t i = 0; i < patterns.count; ++i)
        if (patterns.whole(i) &&
            (matches(shownName, patterns[i]) || matches(programName, patterns[i])))
            return true;
    return false;
}

bool userMatches(const Texts &users, const ProcessRecord &record) {
    for (int32_t i = 0; i < users.count; ++i)
        if (users.whole(i) && users[i] == textOf(record.name5)) return true;
    return false;
}

// The group of the path itself, or one below it; "/" holds every group.
bool inGroup(std::string_view group, std::string_view path) {
    // The rule below would look for a second '/' after this one and refuse "/a", so the root is
    // handled apart.
    if (path == "/") return true;
    // "/web" holds "/web" and "/web/api" but not "/website", where the byte after the prefix is
    // 's'. That byte is read only when group is longer than path.
    return group.starts_with(path) && (group.size() == path.size() || group[path.size()] == '/');
}

// A process whose group is unknown or cannot be named matches nothing. The numbers are there
// because SAMPLE asks for them when filterSelectsGroups is true.
bool groupMatches(const Texts &cgroups, const ProcessRecord &record) {
    int16_t length = 0;
    if (record.cgroupNumber == 0 ||
        CGROUPNUMBER_TO_CGROUPNAME_(record.cgroupNumber, valueBuffer, VALUE_MOST, length) !=
            FERR_OK)
        return false;
    const std::string_view group(valueBuffer, static_cast<size_t>(length));
    for (int32_t i = 0; i < cgroups.count; ++i)
        if (cgroups.whole(i) && inGroup(group, cgroups[i])) return true;
    return false;
}

}  // namespace

bool filterGiven() { return loaded().given; }

bool filterSelectsGroups() { return loaded().cgroups.count > 0; }

// Values of one kind are alternatives, while different kinds must all agree. A kind without values
// restricts nothing, but one whose values were all cut still counts and hides every row.
bool shownByFilter(const ProcessRecord &record) {
    const Filter &f = loaded();
    if (!f.given) return true;
    if (f.pinCount > 0 && !std::binary_search(f.pins, f.pins + f.pinCount, record.pin))
        return false;
    if (f.users.count > 0 && !userMatches(f.users, record)) return false;
    if (f.patterns.count > 0 && !nameMatches(f.patterns, record)) return false;
    if (f.cgroups.count > 0 && !groupMatches(f.cgroups, record)) return false;
    return true;
}

std::string_view filterText() {
    const Filter &f = loaded();
    return {f.text, static_cast<size_t>(f.textLength)};
}
