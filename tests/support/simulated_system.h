// A simulated system built from a system file's text, for tests that set
// one up without writing a file.
#pragma once

#include "platform/system.h"

#include <memory>
#include <string_view>

// The system that text describes; fails the test (and returns null) when
// the text is refused.
std::unique_ptr<platform::System> simulatedSystemFromText(std::string_view text);
