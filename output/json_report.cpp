#include "output/json_report.h"

#include "output/json_writer.h"
#include "lib/line_buffer.h"
#include "output/out_file.h"
#include "output/process_text.h"
#include "platform/procedures.h"
#include "sampling/process_filter.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"
#include "sampling/sort_keys.h"

#include <string_view>

namespace {

// The line goes out in parts of this size, however long it is.
constexpr int16_t PART_BYTES = 16384;
char partBuffer[PART_BYTES];

constexpr int16_t NODE_NAME_MAX = 10;
constexpr int VERSION_LETTER_OFFSET = 10;
constexpr int64_t MICROS_PER_MINUTE = 60'000'000;
// Far beyond the last four-digit year, and far from the end of the range, so
// that the conversion to local time cannot overflow.
constexpr int64_t LATEST_TIMESTAMP = 1'000'000'000'000'000'000;

void toOutFile(void *, const char *bytes, int16_t count, bool last) {
    TWRITEPART(outFile, bytes, count, last);
}

// Zero-filled digits of value, width of them, from at; returns the end.
char *digits(char *at, int32_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        at[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return at + width;
}

// A GMT Julian timestamp as local time in ISO 8601 with the offset, to the
// microsecond, quoted: "2001-08-14T12:00:00.000000+02:00". An offset that is
// not whole minutes (a zone such as TZ=XXX-5:30:30) has no ISO 8601 form:
// cut to its minutes it would name another instant, so such a time is
// written in UTC instead: "2001-08-14T06:29:30.000000Z". Returns the text's
// length, 0 when the timestamp is no date.
int isoLocalTime(int64_t gmt, char (&text)[34]) {
    if (gmt < 0 || gmt > LATEST_TIMESTAMP) return 0;
    int64_t local = CONVERTTIMESTAMP(gmt);
    const bool inUtc = (local - gmt) % MICROS_PER_MINUTE != 0;
    if (inUtc) local = gmt;
    int16_t fields[8] = {};
    // ISO 8601 has four-digit years of the common era only.
    if (INTERPRETTIMESTAMP(local, fields) < 0 || fields[0] < 1 || fields[0] > 9999) return 0;
    const int64_t offset = local - gmt;
    const int64_t offsetMinutes = (offset < 0 ? -offset : offset) / MICROS_PER_MINUTE;
    char *at = text;
    *at++ = '"';
    at = digits(at, fields[0], 4);
    *at++ = '-';
    at = digits(at, fields[1], 2);
    *at++ = '-';
    at = digits(at, fields[2], 2);
    *at++ = 'T';
    at = digits(at, fields[3], 2);
    *at++ = ':';
    at = digits(at, fields[4], 2);
    *at++ = ':';
    at = digits(at, fields[5], 2);
    *at++ = '.';
    at = digits(at, fields[6] * 1000 + fields[7], 6);
    if (inUtc) {
        *at++ = 'Z';
    } else {
        *at++ = offset < 0 ? '-' : '+';
        at = digits(at, static_cast<int32_t>(offsetMinutes / 60 % 100), 2);
        *at++ = ':';
        at = digits(at, static_cast<int32_t>(offsetMinutes % 60), 2);
    }
    *at++ = '"';
    return static_cast<int>(at - text);
}

void timeValue(JsonWriter &json, int64_t gmt) {
    char text[34];
    const int length = isoLocalTime(gmt, text);
    if (length == 0)
        json.null();
    else
        json.verbatim(std::string_view(text, static_cast<size_t>(length)));
}

void counted(JsonWriter &json, const CountedName &name) {
    const int16_t length = name.length < 0 ? 0 : name.length > NAME_BYTES ? NAME_BYTES : name.length;
    json.string(name.text, static_cast<size_t>(length));
}

std::string_view orderName() {
    const SortKey *key = chosenSortKey();
    return key != nullptr ? key->reportName : UNSORTED_REPORT_NAME;
}

// The control group's name, where the process has one that is known.
void writeCgroup(JsonWriter &json, int32_t number) {
    const std::string_view name = cgroupOf(number);
    if (name.empty()) return;
    json.key("cgroup");
    json.string(name.data(), name.size());
}

void writeProcess(JsonWriter &json, const ProcessRecord &record, bool withBusy) {
    json.beginObject();
    json.key("cpu");
    json.integer(record.cpu);
    json.key("pin");
    json.integer(record.pin);
    json.key("name");
    counted(json, record.processName);
    json.key("program");
    counted(json, record.programFile);
    json.key("owner");
    counted(json, record.name5);
    writeCgroup(json, record.cgroupNumber);
    json.key("start");
    timeValue(json, record.startTime);
    json.key("cpu_time_us");
    json.integer(record.cpuTime);
    if (withBusy) {
        json.key("busy");
        json.hundredths(record.busy);
    }
    json.key("priority");
    json.integer(record.priB);
    json.key("current_priority");
    json.integer(record.priA);
    json.endObject();
}

// The filter as the command gave it, and the processes it kept.
void writeFilter(JsonWriter &json, int32_t shown) {
    json.key("filter");
    json.beginObject();
    json.key("options");
    const std::string_view text = filterText();
    json.string(text.data(), text.size());
    json.key("shown");
    json.integer(shown);
    json.endObject();
}

// The system's own identity: its node name and "L01" for version L 1.
void writeNode(JsonWriter &json) {
    char node[NODE_NAME_MAX];
    int16_t length = 0;
    NODENUMBER_TO_NODENAME_({}, node, NODE_NAME_MAX, length);
    json.key("node");
    json.string(node, static_cast<size_t>(length));

    const uint16_t version = TOSVERSION();
    const char os[3] = {static_cast<char>((version >> 8) - VERSION_LETTER_OFFSET),
                        static_cast<char>('0' + (version & 0xFF) / 10 % 10),
                        static_cast<char>('0' + (version & 0xFF) % 10)};
    json.key("os");
    json.string(os, sizeof os);
}

}  // namespace

void DISPLAYJSON(bool cycleReport) {
    const bool measured = cycleTime > 0;
    // A measurement by busy, and every interval of a cycle, lists the
    // processes that used a processor; a listing lists them all.
    const bool busyOnly = measured && (cycleReport || byCpuBusy != FLAG_CLEAR);
    int32_t busyCount = 0;
    int32_t shown = 0;
    for (int32_t row = 0; row < listCount; ++row) {
        const ProcessRecord &record = processList[row];
        if (record.busy >= 1) ++busyCount;
        if ((!busyOnly || record.busy >= 1) && shownByFilter(record)) ++shown;
    }

    JsonWriter json(partBuffer, PART_BYTES, toOutFile, nullptr);
    json.beginObject();
    writeNode(json);
    json.key("time");
    timeValue(json, JULIANTIMESTAMP());
    if (measured) {
        json.key("interval_s");
        json.integer(cycleTime / 100);
    }
    // A measurement over a recorded range: its ends, and the part of it that
    // was not recorded (left out of every busy figure).
    if (measured && measuredSpan.range != 0) {
        json.key("from");
        timeValue(json, measuredSpan.from);
        json.key("until");
        timeValue(json, measuredSpan.until);
        json.key("unrecorded_seconds");
        json.hundredths(static_cast<int32_t>(measuredSpan.unrecorded / 10'000));
    }
    json.key("order");
    json.string(orderName());
    json.key("total");
    json.integer(listCount);
    if (measured) {
        json.key("busy_count");
        json.integer(busyCount);
    }
    if (filterGiven()) writeFilter(json, shown);
    json.key("processes");
    json.beginArray();
    for (int32_t row = 0; row < listCount; ++row) {
        const ProcessRecord &record = processList[row];
        if ((busyOnly && record.busy < 1) || !shownByFilter(record)) continue;
        writeProcess(json, record, measured);
    }
    json.endArray();
    json.endObject();
    json.finish();
}
