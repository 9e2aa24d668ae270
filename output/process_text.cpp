/*
 * Returns names as views that own no bytes: one looks into the caller's record, the other into a
 * buffer shared by all calls.
 */
#include "output/process_text.h"

#include "platform/procedures.h"

namespace {
char cgroupText[CGROUP_NAME_MAX];
}

std::string_view textOf(const CountedName &name) {
    const int16_t length = name.length < 0 ? 0 : name.length > NAME_BYTES ? NAME_BYTES : name.length;
    return {name.text, static_cast<size_t>(length)};
}

std::string_view cgroupOf(int32_t number) {
    int16_t length = 0;
    // Number 0 gives an empty name without a lookup.
    if (number == 0 ||
        CGROUPNUMBER_TO_CGROUPNAME_(number, cgroupText, CGROUP_NAME_MAX, length) != FERR_OK)
        return {};
    return {cgroupText, static_cast<size_t>(length)};
}
