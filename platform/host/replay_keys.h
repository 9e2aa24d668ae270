// The keys of a replay, as a terminal sends them.
//
// A key is one byte, or an escape sequence for the cursor keys. Terminals
// send these in several forms, all taken: CSI (ESC [) and SS3 (ESC O) with
// a final letter (C right, D left, H Home, F End, also with parameters such
// as ESC [ 1 ; 5 C), and the VT forms ESC [ n ~ (1 and 7 Home, 4 and 8
// End). A sequence that is none of these is swallowed whole, so that its
// bytes are never taken for keys of their own. ESC and a byte that begins
// no sequence are two keys, however fast they come.
#pragma once

#include "platform/common/replay_view.h"

#include <cstdint>
#include <utility>

namespace platform::host {

enum class KeyKind {
    NONE,       // nothing complete yet (within a sequence), or a swallowed one
    CHARACTER,  // a printable byte: Key::character
    ENTER,      // CR or LF
    ERASE,      // Backspace or DEL
    ESCAPE,     // ESC alone
    INTERRUPT,  // Ctrl-C, where the terminal passes it as a byte
    RIGHT,
    LEFT,
    HOME,
    END,
    OTHER,      // a key that means nothing here
};

struct Key {
    KeyKind kind = KeyKind::NONE;
    char character = 0;
};

class KeyDecoder {
public:
    // Takes the next byte; returns the key that it completes.
    Key take(char byte);
    // Whether the byte just taken is to be taken again: an ESC was followed
    // by a byte that begins no sequence, so the ESC was a key of its own
    // and the byte is the next one.
    bool takeAgain() { return std::exchange(again_, false); }
    // Whether a sequence has begun and is not complete.
    bool pending() const { return state_ != State::GROUND; }
    // No more bytes came after a pending ESC: it was the key ESC alone (or
    // a sequence cut short, which is dropped).
    Key timeOut();

private:
    enum class State { GROUND, ESCAPE, CSI, SS3 };

    Key finalOf(char final) const;

    State state_ = State::GROUND;
    int32_t parameter_ = 0;  // the first parameter of a CSI sequence
    bool inFirst_ = true;
    bool again_ = false;
};

// What a key asks for while a screen is shown: Space, Right, t, j: the
// next interval; Left, T, k: the one before; Home, r: the first; End: the
// last; b: a time (TIME, which opens the prompt); q and Ctrl-C: the end.
// False for any other key.
bool requestOfKey(Key key, StepRequest &request);

}  // namespace platform::host
