// The JSON encoder with any bytes: the input's first byte sets the size of
// the encoder's buffer (so that parts end anywhere, inside an escape too),
// the rest, cut at NUL bytes, gives strings, and every eight bytes of it a
// number. What comes out must be one line that the strict parser takes, in
// parts no larger than the buffer with only the final one marked last, and
// what it reads back must be what was encoded: each string with every byte
// that begins no valid UTF-8 character replaced by U+FFFD, each number as
// written in decimal.
#include "fuzz_targets.h"

#include "../support/strict_json.h"
#include "output/json_writer.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

struct Collected {
    std::string text;
    int16_t capacity = 0;
    int parts = 0;
    bool ended = false;
    std::string fault;
};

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
        int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                                    : (lead >> 3) == 30 ? 4 : 0;
        uint32_t codePoint = length == 1 ? lead : length == 2 ? lead & 0x1Fu
                                             : length == 3 ? lead & 0x0Fu : lead & 0x07u;
        bool valid = length > 0 && i + static_cast<size_t>(length) <= bytes.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + static_cast<size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        valid = valid && codePoint >= SMALLEST[length] && codePoint <= 0x10FFFF &&
                !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
        if (!valid) {
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        out.append(bytes.substr(i, static_cast<size_t>(length)));
        i += static_cast<size_t>(length);
    }
    return out;
}

std::string hundredthsText(int64_t value) {
    const uint64_t whole = value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    char text[32];
    std::snprintf(text, sizeof text, "%s%" PRIu64 ".%02d", value < 0 ? "-" : "", whole / 100,
                  static_cast<int>(whole % 100));
    return text;
}

}  // namespace

std::string fuzzJson(const uint8_t *data, size_t size) {
    if (size == 0) return {};
    Collected out;
    out.capacity = static_cast<int16_t>(JsonWriter::MIN_CAPACITY + data[0]);
    std::vector<char> buffer(static_cast<size_t>(out.capacity));
    const std::string_view rest(reinterpret_cast<const char *>(data + 1), size - 1);

    std::vector<std::string_view> strings;
    for (std::string_view left = rest;;) {
        const size_t cut = left.find('\0');
        strings.push_back(left.substr(0, cut));
        if (cut == std::string_view::npos) break;
        left.remove_prefix(cut + 1);
    }
    std::vector<int64_t> numbers;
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

    if (!out.fault.empty()) return out.fault;
    if (!out.ended) return "the text was not ended";
    if (out.text.find_first_of("\r\n") != std::string::npos) return "a line end inside the line";

    JsonValue value;
    std::string error;
    if (!parseStrictJson(out.text, value, error)) return "the strict parser refused it: " + error;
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
        if (figures.items[2 * i].text != std::to_string(numbers[i]))
            return "an integer did not come back";
        if (figures.items[2 * i + 1].text != hundredthsText(numbers[i]))
            return "a figure in hundredths did not come back";
    }
    if (value["empty"].kind != JsonValue::Kind::object || !value["empty"].memberNames.empty())
        return "the empty object changed";
    if (value["none"].kind != JsonValue::Kind::null) return "null changed";
    return {};
}
