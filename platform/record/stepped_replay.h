// A replayed cycle looked at on the host's terminal: one recorded interval
// at a time, each shown when a key asks for it.
//
// The backend stands between the program and the replay. Until the
// program's OUT terminal says that it steps (a cycle's screens, keys that
// can be read; see ReplayScreen), every call goes to the replay, so that
// every other run and every other OUT file is as it was. From then on it
// answers the program's waits on $RECEIVE itself: each is a time signal
// for the pass that the request needs, or a Break at the end.
//
// The program measures busy from its previous sample to the new one, so a
// screen of interval k needs the sample of pass k - 1 before it. Stepping
// forward, that is the pass just shown; anywhere else (back, a jump, the
// same screen again) the backend first serves pass k - 1 with its screen
// held back, and then pass k, shown. Each screen is therefore the one the
// recorded run showed for that interval, whatever came before it.
#pragma once

#include "platform/common/replay_view.h"
#include "platform/system.h"

#include <functional>
#include <memory>

namespace platform {

// Gives the OUT file that inner opened to the terminal side: the file to
// hand the program, with screen set where it is a terminal that can step.
using ReplayFileMaker = std::function<std::unique_ptr<File>(
    const FileName &name, std::unique_ptr<File> opened, ReplayScreen *&screen)>;

// Wraps inner, whose timeline the steps visit. Without one inner is
// returned as it is.
std::unique_ptr<System> makeSteppedReplay(std::unique_ptr<System> inner,
                                          ReplayFileMaker fileMaker);

// "hh:mm:ss  k/n": the place of interval k of n, made at localTime.
int16_t formatPlace(int64_t localTime, int32_t interval, int32_t intervals, char *text,
                    int16_t room);

}  // namespace platform
