/*
 * Turns terminal input, one byte at a time, into keys, and keys into step requests. The decoder
 * keeps its state between calls, so an escape sequence may arrive in pieces; until it ends, take
 * returns an empty Key. A lone ESC looks like the start of a sequence, and only the next byte or a
 * call of timeOut settles which it was. requestOfKey keeps no state.
 */
#include "platform/host/replay_keys.h"

namespace platform::host {

namespace {

constexpr char ESC = '\x1b';
constexpr char CTRL_C = '\x03';
constexpr int32_t MOST_PARAMETER = 9999;  // larger ones only have to end

}  // namespace

Key KeyDecoder::take(char byte) {
    const auto code = static_cast<unsigned char>(byte);
    switch (state_) {
        case State::GROUND:
            if (byte == ESC) {
                state_ = State::ESCAPE;
                return {};
            }
            if (byte == '\r' || byte == '\n') return {KeyKind::ENTER};
            if (byte == '\x7f' || byte == '\b') return {KeyKind::ERASE};
            if (byte == CTRL_C) return {KeyKind::INTERRUPT};
            if (code >= 0x20 && code < 0x7f) return {KeyKind::CHARACTER, byte};
            // Bytes from 0x80 up land here one by one, so a two-byte UTF-8 character gives two
            // OTHER keys.
            return {KeyKind::OTHER};
        case State::ESCAPE:
            if (byte == '[') {
                state_ = State::CSI;
                parameter_ = 0;
                inFirst_ = true;
                return {};
            }
            if (byte == 'O') {
                state_ = State::SS3;
                return {};
            }
            // ESC ESC: the first was a key of its own, the second may begin
            // a sequence.
            if (byte == ESC) return {KeyKind::ESCAPE};
            state_ = State::GROUND;
            // One call returns one key, and that is the ESC; again_ records that this byte is
            // still undecoded.
            again_ = true;
            return {KeyKind::ESCAPE};
        case State::CSI:
            if (code >= 0x40 && code <= 0x7e) {
                state_ = State::GROUND;
                if (byte == '~') {
                    if (parameter_ == 1 || parameter_ == 7) return {KeyKind::HOME};
                    if (parameter_ == 4 || parameter_ == 8) return {KeyKind::END};
                    return {KeyKind::OTHER};
                }
                return finalOf(byte);
            }
            if (byte >= '0' && byte <= '9') {
                // The test comes before the multiplication, so the value stops at 99999 at most
                // and cannot overflow. In ESC [ 1 ; 5 C only the 1 is gathered, and C gives RIGHT.
                if (inFirst_ && parameter_ <= MOST_PARAMETER) parameter_ = parameter_ * 10 + (byte - '0');
            } else if (byte == ';') {
                inFirst_ = false;
            } else if (code < 0x20 || code > 0x3f) {
                // Not a byte of a sequence: the sequence was cut off.
                state_ = State::GROUND;
                // The state is GROUND by now, so this recurses only once; an ESC here starts a new
                // sequence.
                return take(byte);
            }
            return {};
        case State::SS3:
            state_ = State::GROUND;
            // Some terminals put a modifier digit before the letter.
            if (byte >= '0' && byte <= '9') {
                state_ = State::SS3;
                return {};
            }
            return finalOf(byte);
    }
    return {};
}

// For when no further byte has come in time: a waiting ESC becomes a key, while an unfinished
// longer sequence is dropped without one.
Key KeyDecoder::timeOut() {
    const bool alone = state_ == State::ESCAPE;
    state_ = State::GROUND;
    return alone ? Key{KeyKind::ESCAPE} : Key{};
}

Key KeyDecoder::finalOf(char final) const {
    switch (final) {
        case 'C': return {KeyKind::RIGHT};
        case 'D': return {KeyKind::LEFT};
        case 'H': return {KeyKind::HOME};
        case 'F': return {KeyKind::END};
        default: return {KeyKind::OTHER};
    }
}

// Leaves request untouched when it returns false. Letters are case-sensitive: t steps forward, T
// back.
bool requestOfKey(Key key, StepRequest &request) {
    switch (key.kind) {
        case KeyKind::RIGHT: request = StepRequest::NEXT; return true;
        case KeyKind::LEFT: request = StepRequest::PREVIOUS; return true;
        case KeyKind::HOME: request = StepRequest::FIRST; return true;
        case KeyKind::END: request = StepRequest::LAST; return true;
        case KeyKind::INTERRUPT: request = StepRequest::END; return true;
        case KeyKind::CHARACTER: break;
        default: return false;
    }
    switch (key.character) {
        case ' ': case 't': case 'j': request = StepRequest::NEXT; return true;
        case 'T': case 'k': request = StepRequest::PREVIOUS; return true;
        case 'r': request = StepRequest::FIRST; return true;
        case 'b': request = StepRequest::TIME; return true;
        case 'q': request = StepRequest::END; return true;
        default: return false;
    }
}

}  // namespace platform::host
