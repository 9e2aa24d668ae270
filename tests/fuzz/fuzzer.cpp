// The libFuzzer entry point of one target, chosen when it is built: a check
// that fails is a crash, so that the fuzzer keeps the input.
#include "fuzz_targets.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string fault = MIRADOR_FUZZ_ENTRY(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "check failed: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
