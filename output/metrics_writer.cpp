#include "output/metrics_writer.h"

#include "lib/utf8.h"

#include <cstring>

namespace {

constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

uint64_t magnitude(int64_t value) {
    return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

}  // namespace

void MetricsWriter::put(std::string_view text) {
    const size_t room = CAPACITY - used_;
    const size_t now = text.size() < room ? text.size() : room;
    std::memcpy(line_ + used_, text.data(), now);
    used_ += now;
}

void MetricsWriter::putDecimal(uint64_t value) {
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count > 0) put(std::string_view(&reversed[--count], 1));
}

void MetricsWriter::emit() {
    sink_(line_, static_cast<int16_t>(used_));
    used_ = 0;
    labelled_ = false;
}

void MetricsWriter::family(std::string_view name, std::string_view type, std::string_view unit,
                           std::string_view help) {
    put("# TYPE ");
    put(name);
    put(" ");
    put(type);
    emit();
    if (!unit.empty()) {
        put("# UNIT ");
        put(name);
        put(" ");
        put(unit);
        emit();
    }
    put("# HELP ");
    put(name);
    put(" ");
    put(help);
    emit();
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
    char digits[24];
    size_t length = 0;
    uint64_t rest = magnitude(value);
    char reversed[20];
    int count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + rest % 10);
        rest /= 10;
    } while (rest != 0);
    if (value < 0) digits[length++] = '-';
    while (count > 0) digits[length++] = reversed[--count];
    label(name, std::string_view(digits, length));
}

void MetricsWriter::value(int64_t integer) { value(integer, 0); }

void MetricsWriter::value(int64_t scaled, int decimals) {
    if (labelled_) put("}");
    put(" ");
    if (scaled < 0) put("-");
    uint64_t unit = 1;
    for (int i = 0; i < decimals; ++i) unit *= 10;
    const uint64_t whole = magnitude(scaled);
    putDecimal(whole / unit);
    if (decimals > 0) {
        put(".");
        uint64_t fraction = whole % unit;
        for (uint64_t digit = unit / 10; digit > 0; digit /= 10) {
            const char c = static_cast<char>('0' + fraction / digit);
            put(std::string_view(&c, 1));
            fraction %= digit;
        }
    }
    emit();
}

void MetricsWriter::end() {
    used_ = 0;
    put("# EOF");
    emit();
}
