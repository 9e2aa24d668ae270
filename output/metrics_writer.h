// The lines of a metrics exposition, one at a time, in a fixed buffer: a
// family's metadata, its samples, and the closing "# EOF". Each finished
// line goes to the sink without its LF, which the sink adds.
//
// Two formats: OpenMetrics, and the Prometheus text format 0.0.4 that
// node_exporter's textfile collector reads. The latter has no UNIT and no
// "# EOF", and names a counter's TYPE and HELP after its samples
// (mirador_process_cpu_seconds_total), where OpenMetrics names the family
// (mirador_process_cpu_seconds): a reader of the older format keeps the type
// and the help only of a name its samples carry.
//
// Label values come out as valid UTF-8 in which no two different byte
// strings look alike, whatever bytes a name holds: a valid UTF-8 character is
// kept (a backslash, a double quote and a line feed escaped as the format
// says), while a byte that begins no valid character, any other control
// character and a % itself are written %HH (two upper-case hexadecimal
// digits: %FF, %0D, %25). The reader of a value can undo it exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

class MetricsWriter {
public:
    using Sink = void (*)(const char *bytes, int16_t count);

    // The longest label value the writer takes, in bytes; a longer one is cut.
    static constexpr size_t MAX_LABEL_BYTES = 1024;

    enum class Format { openMetrics, prometheus };

    explicit MetricsWriter(Sink sink) : sink_(sink) {}

    // The format of the expositions that follow.
    void use(Format format) { format_ = format; }

    // The TYPE, UNIT (when unit is not empty) and HELP lines of a family:
    // in the Prometheus format its HELP and TYPE, a counter's on name_total.
    void family(std::string_view name, std::string_view type, std::string_view unit,
                std::string_view help);

    // A sample: its name, then its labels, then its value, which ends the line.
    void sample(std::string_view name);
    void label(std::string_view name, std::string_view value);
    void label(std::string_view name, int64_t value);
    void value(int64_t integer);
    // scaled / 10^decimals, with exactly that many decimals: (1234, 4) is 0.1234.
    void value(int64_t scaled, int decimals);

    // The last line of every OpenMetrics exposition; nothing in the other.
    void end();

private:
    // The longest sample line: five labels at their longest, each byte of a
    // value written as at most three.
    static constexpr size_t CAPACITY = 16384;
    static_assert(CAPACITY > 5 * (3 * MAX_LABEL_BYTES + 64) + 256);

    void put(std::string_view text);
    void putDecimal(uint64_t value);
    void putLabelValue(std::string_view value);
    void emit();

    Sink sink_;
    Format format_ = Format::openMetrics;
    char line_[CAPACITY];
    size_t used_ = 0;
    bool labelled_ = false;  // a label of the current sample was written: "{" is open
};
