// The grammar of the parameter text, read from its tokens: -HELP, nothing
// (a listing), or BY <key> with, for a key that cycles, CYCLE <seconds>.
// The main procedure acts on what it reads (chooseCommand); the launcher
// asks it, before the run, whether the run will be a cycle, so that a
// recording of it is made as the run goes.
#pragma once

#include "driver/startup.h"
#include "sampling/sort_keys.h"

#include <cstdint>
#include <string_view>

inline constexpr int32_t MAX_CYCLE_SECONDS = 300;
inline constexpr std::string_view CYCLE_KEYWORD = "CYCLE";

struct Command {
    enum class Form {
        help,              // -HE ... -HELP
        listing,           // no parameter text
        notBy,             // the first word is not BY: "Illegal command" and the help
        illegal,           // an unknown key, or words the key does not take
        illegalCycleTime,  // CYCLE with no number of 0 .. MAX_CYCLE_SECONDS
        sortBy,            // BY <key> [CYCLE <seconds>]
    };
    Form form = Form::listing;
    const SortKey *key = nullptr;  // for illegalCycleTime and sortBy
    bool cycleGiven = false;       // CYCLE followed the key
    int32_t cycleSeconds = 0;      // for sortBy with cycleGiven
    // For illegal: the token that is no keyword where one must stand (2 for
    // BY's key, 3 for CYCLE); 0 when the command has words too many.
    int notKeyword = 0;
};

// The command of a token table as PARSER fills it (tokens[0] is token 1).
Command readCommand(const Token *tokens);

// The cycle time, in seconds, of a run started with this startup message,
// read as the main procedure reads its own: 0 for a run that is no cycle
// (a listing, a one-shot measurement, the help, a command it refuses).
int32_t cycleSecondsOfStartup(const char *message, int16_t length);
