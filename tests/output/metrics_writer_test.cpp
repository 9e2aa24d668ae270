// The lines of an exposition: label values of any bytes, and exact decimals.
#include "output/metrics_writer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> lines;

void keep(const char *bytes, int16_t count) { lines.emplace_back(bytes, static_cast<size_t>(count)); }

std::string sampleLine(std::string_view value) {
    lines.clear();
    MetricsWriter writer(keep);
    writer.sample("m");
    writer.label("v", value);
    writer.value(1);
    return lines.at(0);
}

TEST(MetricsWriter, LabelValuesAreValidUtf8AndNoTwoNamesLookAlike) {
    using namespace std::string_literals;
    const struct {
        std::string raw;
        std::string written;
    } cases[] = {
        {"/system.slice/cron.service", "/system.slice/cron.service"},
        {"a\\b\"c\nd", "a\\\\b\\\"c\\nd"},         // the format's three escapes
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},  // UTF-8 kept
        {"x\xff", "x%FF"},                          // no UTF-8: its byte in hexadecimal
        {"x%FF", "x%25FF"},                         // ... and a % written so, so they differ
        {"\xc3(\xed\xa0\x80", "%C3(%ED%A0%80"},      // a cut sequence, a surrogate
        {"\x01\r\t\x7f"s, "%01%0D%09%7F"},           // control characters but LF
        {"\0z"s, "%00z"},
        {"", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(sampleLine(c.raw), "m{v=\"" + c.written + "\"} 1");
    }
    // The longest value is taken whole; beyond it, cut.
    EXPECT_EQ(sampleLine(std::string(1024, '\xff')).size(), 3 * 1024 + 9);
    EXPECT_EQ(sampleLine(std::string(2000, 'a')).size(), 1024 + 9);
}

TEST(MetricsWriter, FamiliesSamplesAndExactDecimals) {
    lines.clear();
    MetricsWriter writer(keep);
    writer.family("m_seconds", "counter", "seconds", "Time used");
    writer.family("n", "gauge", "", "Count");
    writer.sample("m_seconds_total");
    writer.label("pid", int64_t{-7});
    writer.label("name", "x");
    writer.value(1'234'567, 6);
    writer.sample("r");
    writer.value(9725, 4);
    writer.sample("r");
    writer.value(5, 4);
    writer.sample("t");
    writer.value(-1'500'000, 6);
    writer.sample("n");
    writer.value(INT64_MAX);
    writer.end();
    const std::vector<std::string> expected = {
        "# TYPE m_seconds counter", "# UNIT m_seconds seconds", "# HELP m_seconds Time used",
        "# TYPE n gauge",           "# HELP n Count",
        "m_seconds_total{pid=\"-7\",name=\"x\"} 1.234567",
        "r 0.9725",                 "r 0.0005",
        "t -1.500000",              "n 9223372036854775807",
        "# EOF"};
    EXPECT_EQ(lines, expected);
}

// The Prometheus text format: HELP then TYPE, a counter's on its samples'
// name, no UNIT, and no closing line.
TEST(MetricsWriter, ThePrometheusFormatNamesACounterAfterItsSamples) {
    lines.clear();
    MetricsWriter writer(keep);
    writer.use(MetricsWriter::Format::prometheus);
    writer.family("m_seconds", "counter", "seconds", "Time used");
    writer.sample("m_seconds_total");
    writer.value(5);
    writer.family("n", "gauge", "", "Count");
    writer.end();
    const std::vector<std::string> expected = {"# HELP m_seconds_total Time used",
                                               "# TYPE m_seconds_total counter", "m_seconds_total 5",
                                               "# HELP n Count", "# TYPE n gauge"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
