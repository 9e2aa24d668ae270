// $RECEIVE: the system messages the program reads from it, and the timers
// whose expiry arrives there.
#pragma once

#include "platform/procedures/optional.h"

#include <cstdint>

// System message codes: the first INT16 of a message read from $RECEIVE.
enum : int16_t { MSG_TIME_SIGNAL = -22, MSG_BREAK = -105 };

// Arms a timer of the given hundredths of a second; its expiry arrives on
// $RECEIVE as a time-signal message. *tag names it for CANCELTIMEOUT.
int16_t SIGNALTIMEOUT(int32_t hundredths, Optional<int16_t> parameter1 = {},
                      Optional<int32_t> parameter2 = {}, int32_t *tag = nullptr);
int16_t CANCELTIMEOUT(int32_t tag);
