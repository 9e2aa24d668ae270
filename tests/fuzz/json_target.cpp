// The JSON encoder with any bytes: the input's first byte sets the size of
// the encoder's buffer (so that parts end anywhere, inside an escape too),
// the rest, cut at NUL bytes, gives strings, and every eight bytes of it a
// number. What comes out must be one line that the strict parser takes, in
// parts no larger than the buffer with only the final one marked last, and
// what it reads back must be what was encoded: each string with every byte
// that begins no valid UTF-8 character replaced by U+FFFD, each number as
// written in decimal. Then the same bytes make a process list, which the
// report writes to a text file as the OUT file: the line read back must hold
// every field of every process that the report lists, whatever the records
// hold, lengths out of range included.
#include "fuzz_targets.h"

#include "../support/strict_json.h"
#include "lib/line_buffer.h"
#include "output/json_report.h"
#include "output/json_writer.h"
#include "output/out_file.h"
#include "platform/host/host_files.h"
#include "platform/sim/sim_system.h"
#include "platform/system.h"
#include "sampling/process_record.h"
#include "sampling/settings.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// What collect gathers while JsonWriter runs. The callback returns nothing, so a broken rule is
// kept in fault until fuzzJson looks at it after finish; a later fault overwrites an earlier one.
struct Collected {
    std::string text;
    int16_t capacity = 0;
    int parts = 0;
    bool ended = false;
    std::string fault;
};

// A negative count is recorded as a fault but appended as zero bytes, since its conversion to
// size_t would ask append for a huge read. An empty part is accepted only when it is marked last.
void collect(void *context, const char *bytes, int16_t count, bool last) {
    auto &out = *static_cast<Collected *>(context);
    ++out.parts;
    if (out.ended) out.fault = "a part after the last one";
    if (count < 0 || count > out.capacity) out.fault = "a part larger than the buffer";
    if (!last && count == 0) out.fault = "an empty part that is not the last";
    out.text.append(bytes, static_cast<size_t>(count < 0 ? 0 : count));
    out.ended = last;
}

// The reference: decodes by code point, apart from the encoder's tables.
std::string expectedString(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Length 0 marks a byte that can't lead a character: a continuation byte 0x80 to 0xBF, or
        // 0xF8 and above.
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                    : (lead >> 3) == 30 ? 4 : 0;
        uint32_t codePoint = length == 1 ? lead : length == 2 ? lead & 0x1Fu
                                             : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        // A character cut off by the end of the input is ruled out here, before the loop reads its
        // continuation bytes.
        bool valid = length > 0 && i + static_cast<size_t>(length) <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // The smallest code point that needs each length, indexed by length, which rejects
        // overlong forms. C0 80 decodes to 0, below 0x80, so it fails, and its two bytes become
        // two U+FFFD.
        static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && codePoint >= SMALLEST[length] && codePoint <= 0x10FFFF &&
                !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (!valid) {
            out += "\xEF\xBF\xBD";
            // Only the lead byte is passed over, so the bytes after it are judged again on their
            // own: E2 82 41 gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        out.append(bytes.substr(i, static_cast<size_t>(length)));
        i += static_cast<size_t>(length);
    }
    return out;
}

std::string hundredthsText(int64_t value) {
    // The magnitude is taken in unsigned arithmetic because the smallest int64_t has no positive
    // counterpart. The sign is printed apart from it, as -5 has a whole part of 0 and must still
    // read "-0.05".
    const uint64_t whole = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    char text[32];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02d", value < 0 ? "-" : "", whole / 100,
                  static_cast<int>(whole % 100));
    return text;
}

// Takes the input's bytes in turn; zeros once they are used up.
class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}
    // T must be trivially copyable, as its bytes are copied straight from the input in the host's
    // byte order. When fewer bytes are left than T needs, the remaining ones stay zero.
    template <typename T>
    T next() {
        T value{};
        const size_t count = std::min(sizeof value, bytes_.size());
        std::memcpy(&value, bytes_.data(), count);
        bytes_.remove_prefix(count);
        return value;
    }
    // Unlike next, this doesn't pad: the piece is shorter than asked for when the input runs out.
    // It points into the input and owns nothing.
    std::string_view take(size_t count) {
        const std::string_view piece = bytes_.substr(0, count);
        bytes_.remove_prefix(piece.size());
        return piece;
    }

private:
    std::string_view bytes_;
};

// A name of up to 39 bytes with its length as the record holds it: more
// than the 36 bytes of the field are cut there.
void fill(CountedName &field, ByteReader &in) {
    // A length of 39 takes only NAME_BYTES bytes from the input but is stored as 39, so the report
    // itself has to limit what it reads from the field.
    const auto length = static_cast<int16_t>(in.next<uint8_t>() % 40);
    const std::string_view bytes = in.take(static_cast<size_t>(std::min<int16_t>(length, NAME_BYTES)));
    // Blanks go in first because take may return fewer bytes than length says; the length then
    // covers blanks, which heldName expects back too.
    std::memset(field.text, ' ', sizeof field.text);
    std::memcpy(field.text, bytes.data(), bytes.size());
    field.length = length;
}

// The cut at NAME_BYTES may split a multibyte character; the bytes left of it then count as
// invalid and are expected as U+FFFD.
std::string heldName(const CountedName &field) {
    return expectedString(std::string_view(field.text, static_cast<size_t>(std::min<int16_t>(field.length, NAME_BYTES))));
}

std::string readWhole(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string checkReport(std::string_view input) {
    // Made once per process, on the first call, and reused by each later input; if mkdtemp fails,
    // the files go straight into /tmp.
    static const std::string folder = [] {
        char pattern[] = "/tmp/mirador-fuzz-json-XXXXXX";
        return std::string(::mkdtemp(pattern) != nullptr ? pattern : "/tmp");
    }();
    const std::string systemPath = folder + "/node.sys", outPath = folder + "/out.jsonl";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before makeSimulatedSystem reads it.
    std::ofstream(systemPath) << "node \\FUZZ\nclock \"2001-08-14 12:00:00\" +05:30\n";
    std::string error;
    auto system = platform::makeSimulatedSystem(systemPath, error, platform::hostFiles());
    if (!system) return "the fuzzer's own system file was refused: " + error;
    platform::installSystem(std::move(system));
    if (!makeProcessTables()) return "no room for the process tables";

    // The run's settings are the fuzzer's own only for this call.
    struct Restore {
        // Runs on every return from here on, so that one input's list and settings don't carry
        // over into the next input of the same process.
        ~Restore() {
            listCount = 0;
            cycleTime = 0;
            byCpuTime = byCpuBusy = byStartTime = byProcName = FLAG_CLEAR;
        }
    } restore;
    ByteReader in(input);
    // One byte picks the interval, the order and the kind of report. 0x85 is 133: 133 % 3 = 1
    // gives a cycleTime of 500, 133 / 3 % 5 = 4 sets byStartTime, and the high bit asks for the
    // cycle report.
    const auto mode = in.next<uint8_t>();
    cycleTime = mode % 3 == 0 ? 0 : mode % 3 == 1 ? 500 : 100;
    byCpuTime = byCpuBusy = byStartTime = byProcName = FLAG_CLEAR;
    // The null entry leaves every flag clear; otherwise exactly one is set.
    int16_t *orders[] = {nullptr, &byCpuBusy, &byCpuTime, &byProcName, &byStartTime};
    if (int16_t *order = orders[mode / 3 % 5]) *order = FLAG_SET;
    const bool cycleReport = (mode & 0x80) != 0;
    listCount = in.next<uint8_t>() % 40;
    for (int32_t i = 0; i < listCount; ++i) {
        ProcessRecord &record = processList[i];
        // processList outlives the call, so each record is reset before it is filled, or fields
        // not set below would keep an earlier input's values.
        record = ProcessRecord{};
        record.cpu = in.next<int16_t>();
        record.pin = in.next<int32_t>();
        record.priA = in.next<int16_t>();
        record.priB = in.next<int16_t>();
        record.cpuTime = in.next<int64_t>();
        record.startTime = in.next<int64_t>();
        record.busy = in.next<int32_t>();
        fill(record.processName, in);
        fill(record.programFile, in);
        fill(record.name5, in);
    }

    ::unlink(outPath.c_str());
    // The previous input's file was unlinked just before, so its report can't be taken for this
    // one's.
    platform::registerOutName(outPath);
    std::string alias = "=OUT";
    // The name is passed without a length, so it is blank-filled to the fixed INTERNAL_NAME_BYTES.
    alias.resize(INTERNAL_NAME_BYTES, ' ');
    if (OPENOUTFILE(alias.c_str(), outFile) != 0) return "the OUT file could not be opened";
    DISPLAYJSON(cycleReport);
    // The closes must come before readWhole, or output not yet written would look like a missing
    // line.
    CLOSEALLEDIT();
    platform::closeAllFiles();
    outFile = -1;
    const std::string text = readWhole(outPath);

    std::vector<JsonValue> lines;
    if (!parseJsonLines(text, lines, error)) return "the report's line was refused: " + error;
    if (lines.size() != 1) return "the report is not one line";
    const JsonValue &line = lines[0];
    const bool measured = cycleTime > 0;
    // Comparing two truth values catches both errors: the member missing from a measured run and
    // present in an unmeasured one.
    if ((line.find("interval_s") != nullptr) != measured) return "interval_s for the wrong runs";
    if (line["node"].text != "\\FUZZ") return "the node changed";
    // The total counts the whole list, including idle processes that busyOnly leaves out of the
    // rows.
    if (line["total"].integer() != listCount) return "the total is not the list's";
    const std::vector<JsonValue> &rows = line["processes"].items;
    const bool busyOnly = measured && (cycleReport || byCpuBusy != FLAG_CLEAR);
    // row advances only for a process that should be listed, so the rows must follow the order of
    // processList. With busy figures 5, 0, 7 and busyOnly set, row 1 is compared with the third
    // record.
    size_t row = 0;
    for (int16_t i = 0; i < listCount; ++i) {
        const ProcessRecord &record = processList[i];
        if (busyOnly && record.busy < 1) continue;
        if (row == rows.size()) return "a process is missing";
        const JsonValue &p = rows[row++];
        if (p["cpu"].text != std::to_string(record.cpu) || p["pin"].text != std::to_string(record.pin) ||
            p["cpu_time_us"].text != std::to_string(record.cpuTime) ||
            p["priority"].text != std::to_string(record.priB) ||
            p["current_priority"].text != std::to_string(record.priA))
            return "a number of a process changed";
        if (p["name"].text != heldName(record.processName) ||
            p["program"].text != heldName(record.programFile) ||
            p["owner"].text != heldName(record.name5))
            return "a name of a process changed";
        if ((p.find("busy") != nullptr) != measured) return "busy for the wrong runs";
        if (measured && p["busy"].text != hundredthsText(record.busy)) return "a busy figure changed";
        // Only the form is checked: startTime is any 64-bit value, and one that gives no time may
        // come back as null.
        const JsonValue &start = p["start"];
        if (start.kind != JsonValue::Kind::null &&
            (start.kind != JsonValue::Kind::string || start.text.size() != 32))
            return "a start time is neither a time nor null";
    }
    if (row != rows.size()) return "a process that the report should not list";
    return {};
}

}  // namespace

std::string fuzzJson(const uint8_t *data, size_t size) {
    if (size == 0) return {};
    Collected out;
    out.capacity = static_cast<int16_t>(JsonWriter::MIN_CAPACITY + data[0]);
    std::vector<char> buffer(static_cast<size_t>(out.capacity));
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);

    std::vector<std::string_view> strings;
    // Always yields at least one string, even from no bytes, and keeps empty ones: "a", NUL, NUL,
    // "b" gives "a", "" and "b".
    for (std::string_view left = rest;;) {
        const size_t cut = left.find('\0');
        strings.push_back(left.substr(0, cut));
        if (cut == std::string_view::npos) break;
        left.remove_prefix(cut + 1);
    }
    std::vector<int64_t> numbers;
    // The numbers overlay the same bytes as the strings; a tail shorter than eight bytes is
    // dropped. memcpy is used because the address may not be aligned.
    for (size_t at = 0; at + 8 <= rest.size(); at += 8) {
        int64_t value = 0;
        std::memcpy(&value, rest.data() + at, sizeof value);
        numbers.push_back(value);
    }

    JsonWriter json(buffer.data(), out.capacity, collect, &out);
    json.beginObject();
    json.key("strings");
    json.beginArray();
    for (const std::string_view s : strings) json.string(s);
    json.endArray();
    json.key("numbers");
    json.beginArray();
    for (const int64_t n : numbers) {
        // Each number is written twice, so number i comes back as items 2i and 2i + 1: 5 must read
        // "5" and then "0.05".
        json.integer(n);
        json.hundredths(n);
    }
    json.endArray();
    json.key("empty");
    json.beginObject();
    json.endObject();
    json.key("none");
    json.null();
    json.endObject();
    json.finish();

    // Faults in the delivery are reported first, since text gathered from bad parts would only
    // cause misleading parser errors.
    if (!out.fault.empty()) return out.fault;
    if (!out.ended) return "the text was not ended";
    if (out.text.find_first_of("\r\n") != std::string::npos) return "a line end inside the line";

    JsonValue value;
    std::string error;
    if (!parseStrictJson(out.text, value, error)) return "the strict parser refused it: " + error;
    // Comparing whole lists also catches a member that is repeated or out of order.
    if (value.names() != std::vector<std::string>{"strings", "numbers", "empty", "none"})
        return "the members are not those encoded";
    const JsonValue &decoded = value["strings"];
    if (decoded.items.size() != strings.size()) return "a string was lost";
    for (size_t i = 0; i < strings.size(); ++i) {
        if (decoded.items[i].kind != JsonValue::Kind::string) return "a string is no string";
        if (decoded.items[i].text != expectedString(strings[i]))
            return "a string did not come back as encoded";
    }
    const JsonValue &figures = value["numbers"];
    if (figures.items.size() != 2 * numbers.size()) return "a number was lost";
    for (size_t i = 0; i < numbers.size(); ++i) {
        // Numbers are compared as text, because a double can't hold every 64-bit integer:
        // 9007199254740993 would be rounded.
        if (figures.items[2 * i].text != std::to_string(numbers[i]))
            return "an integer did not come back";
        if (figures.items[2 * i + 1].text != hundredthsText(numbers[i]))
            return "a figure in hundredths did not come back";
    }
    if (value["empty"].kind != JsonValue::Kind::object || !value["empty"].memberNames.empty())
        return "the empty object changed";
    if (value["none"].kind != JsonValue::Kind::null) return "null changed";
    // Reached only when the encoder has passed on its own, so a fault from here points to the
    // report or its file.
    return checkReport(rest);
}
