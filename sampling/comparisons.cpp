/*
 * Orders process records by strict comparisons: a tie gives 0 whichever record comes first, which
 * is how inReportOrder detects equal keys and falls back to ASC_CPUPIN.
 */
#include "sampling/comparisons.h"


#include <cstring>

namespace {

int16_t goesFirst(bool first) { return first ? -1 : 0; }

}  // namespace

int16_t ASC_PROCNAME(const ProcessRecord &first, const ProcessRecord &second) {
    // Both texts are blank-padded to NAME_BYTES, so comparing over the
    // longer length compares the shorter name as if padded with blanks.
    int16_t length = first.processName.length > second.processName.length
                         ? first.processName.length
                         : second.processName.length;
    // Keeps memcmp within the padded text.
    if (length > NAME_BYTES) length = NAME_BYTES;
    // Two unnamed processes tie here; a negative length would become a huge size_t below.
    if (length <= 0) return 0;
    return goesFirst(std::memcmp(first.processName.text, second.processName.text,
                                 static_cast<size_t>(length)) < 0);
}

int16_t ASC_CPUTIME(const ProcessRecord &first, const ProcessRecord &second) {
    return goesFirst(first.cpuTime > second.cpuTime);
}

int16_t ASC_CPUBUSY(const ProcessRecord &first, const ProcessRecord &second) {
    // Processes tied at busy 0, such as new and idle ones, still get an order.
    if (first.busy != second.busy) return goesFirst(first.busy > second.busy);
    return goesFirst(first.cpuTime > second.cpuTime);
}

int16_t ASC_CPUPIN(const ProcessRecord &first, const ProcessRecord &second) {
    // As unsigned, a cpu of -1 compares as 65535 and goes last. keyOf in cpu_pin_order.cpp uses
    // the same casts; if they differed, inCpuPinOrder could reject what the radix sort produced.
    const auto firstCpu = static_cast<uint16_t>(first.cpu);
    const auto secondCpu = static_cast<uint16_t>(second.cpu);
    if (firstCpu != secondCpu) return goesFirst(firstCpu < secondCpu);
    return goesFirst(static_cast<uint32_t>(first.pin) < static_cast<uint32_t>(second.pin));
}

int16_t ASC_STARTTIME(const ProcessRecord &first, const ProcessRecord &second) {
    return goesFirst(first.startTime < second.startTime);
}
