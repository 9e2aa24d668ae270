/*
 * Builds each exposition line in line_ and hands it to the sink, after which the buffer is empty
 * again. A sample takes one sample(), then its label() calls, then one value(), which closes the
 * braces and sends the line. labelled_ carries between those calls whether a brace is open. The
 * format set beforehand decides which lines family() and end() write.
 */
#include "output/metrics_writer.h"

#include "lib/decimal_digits.h"
#include "lib/utf8.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

}  // namespace

// Bytes beyond the remaining room are dropped, so used_ stays within CAPACITY (16384) and fits the
// int16_t that emit() passes.
void MetricsWriter::put(std::string_view text) {
    const size_t room = CAPACITY - used_;
    const size_t now = text.size() < room ? text.size() : room;
    std::memcpy(line_ + used_, text.data(), now);
    used_ += now;
}

void MetricsWriter::putDecimal(uint64_t value) {
    // The largest uint64_t, 18446744073709551615, has 20 digits.
    char digits[20];
    put(std::string_view(digits, static_cast<size_t>(decimalDigits(value, digits))));
}

void MetricsWriter::emit() {
    sink_(line_, static_cast<int16_t>(used_));
    used_ = 0;
    labelled_ = false;
}

void MetricsWriter::family(std::string_view name, std::string_view type, std::string_view unit,
                           std::string_view help) {
    const bool prometheus = format_ == Format::prometheus;
    const auto metadata = [&](std::string_view kind, std::string_view text) {
        put(kind);
        put(name);
        if (prometheus && type == "counter") put("_total");
        put(" ");
        put(text);
        emit();
    };
    // The HELP first, as Prometheus's own writers put it.
    if (prometheus) metadata("# HELP ", help);
    metadata("# TYPE ", type);
    if (!unit.empty() && !prometheus) metadata("# UNIT ", unit);
    if (!prometheus) metadata("# HELP ", help);
}

void MetricsWriter::sample(std::string_view name) {
    used_ = 0;
    labelled_ = false;
    put(name);
}

void MetricsWriter::putLabelValue(std::string_view value) {
    if (value.size() > MAX_LABEL_BYTES) value = value.substr(0, MAX_LABEL_BYTES);
    const auto *bytes = reinterpret_cast<const unsigned char *>(value.data());
    for (size_t i = 0; i < value.size();) {
        const unsigned char byte = bytes[i];
        uint32_t codePoint = 0;
        const int sequence = validUtf8Sequence(bytes + i, value.size() - i, codePoint);
        const bool control = (byte < 0x20 && byte != '\n') || byte == 0x7F;
        // Only this one byte is consumed, so the next is judged afresh. Escaping % itself keeps a
        // literal "%41" (written "%2541") distinct from an escaped byte.
        if (sequence == 0 || control || byte == '%') {
            const char escaped[3] = {'%', HEX_DIGITS[byte >> 4], HEX_DIGITS[byte & 0xF]};
            put(std::string_view(escaped, 3));
            ++i;
            continue;
        }
        if (byte == '\\')
            put("\\\\");
        else if (byte == '"')
            put("\\\"");
        else if (byte == '\n')
            put("\\n");
        else
            put(value.substr(i, static_cast<size_t>(sequence)));
        i += static_cast<size_t>(sequence);
    }
}

void MetricsWriter::label(std::string_view name, std::string_view value) {
    put(labelled_ ? "," : "{");
    labelled_ = true;
    put(name);
    put("=\"");
    putLabelValue(value);
    put("\"");
}

void MetricsWriter::label(std::string_view name, int64_t value) {
    char digits[20];
    const auto count = static_cast<size_t>(decimalDigits(magnitude(value), digits));
    // The minus sign always stands in front; the view passed on starts at it for a negative value
    // and one byte later otherwise.
    char text[21] = {'-'};
    std::memcpy(text + 1, digits, count);
    label(name, value < 0 ? std::string_view(text, count + 1) : std::string_view(text + 1, count));
}

void MetricsWriter::value(int64_t integer) { value(integer, 0); }

void MetricsWriter::value(int64_t scaled, int decimals) {
    if (labelled_) put("}");
    put(" ");
    // Written apart from the digits, since a whole part of 0 would lose it: (-1234, 4) gives
    // -0.1234.
    if (scaled < 0) put("-");
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const uint64_t whole = magnitude(scaled);
    putDecimal(whole / unit);
    if (decimals > 0) {
        put(".");
        uint64_t fraction = whole % unit;
        // Going down by place value keeps leading zeros: (50, 4) has unit 10000 and yields 0, 0,
        // 5, 0, so 0.0050.
        for (uint64_t digit = unit / 10; digit > 0; digit /= 10) {
            const char c = static_cast<char>('0' + fraction / digit);
            put(std::string_view(&c, 1));
            fraction %= digit;
        }
    }
    emit();
}

void MetricsWriter::end() {
    if (format_ == Format::prometheus) return;
    // Discards a sample left without its value.
    used_ = 0;
    put("# EOF");
    emit();
}
