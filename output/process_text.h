// A process's names as the reports for programs and the page show them.
#pragma once

#include "sampling/process_record.h"

#include <cstdint>
#include <string_view>

// A counted name's bytes, its length held within the field.
std::string_view textOf(const CountedName &name);

// The name of control group number; empty when the process has none that
// is known. Valid until the next call.
std::string_view cgroupOf(int32_t number);
