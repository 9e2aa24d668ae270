/*
 * Answers 2 when two process handles match byte for byte, else 0.
 */
#include "platform/common/process_handles.h"

int16_t PROCESSHANDLE_COMPARE_(const ProcessHandle &first, const ProcessHandle &second) {
    return platform::sameHandle(first, second) ? 2 : 0;
}
