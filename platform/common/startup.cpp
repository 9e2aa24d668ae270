/*
 * Keeps a static copy of the startup message for INITIALIZER to hand on; before setStartupMessage
 * its length is 0.
 */
#include "platform/system.h"

#include <algorithm>
#include <cstring>

namespace platform {

namespace {
char startupMessage[STARTUP_MESSAGE_MAX];
int16_t startupLength = 0;
}  // namespace

void setStartupMessage(const char *message, int16_t length) {
    // A negative length becomes 0, which would otherwise turn into a huge size_t.
    startupLength = std::clamp<int16_t>(length, 0, STARTUP_MESSAGE_MAX);
    std::memcpy(startupMessage, message, static_cast<size_t>(startupLength));
}

}  // namespace platform

void INITIALIZER(StartupProcedure startup) {
    startup(platform::startupMessage, platform::startupLength);
}
