#include "driver/command.h"

#include "lib/kvtlib.h"

namespace {

// A token matches keyword when it has the keyword's length and the letters
// agree regardless of case.
bool tokenIs(const Token &t, std::string_view keyword) {
    return t.length == static_cast<int16_t>(keyword.size()) &&
           STRINGMATCH(t.address, t.length, keyword.data(),
                       static_cast<int16_t>(keyword.size())) == MATCH_FOUND;
}

bool asksForHelp(const Token &t) {
    return STRINGMATCH(t.address, t.length, "-HELP", 2) == MATCH_FOUND ||
           STRINGMATCH(t.address, t.length, "-HELP", 5) == MATCH_FOUND;
}

}  // namespace

Command readCommand(const Token *tokens) {
    Command command;
    const Token &first = tokens[0];
    if (asksForHelp(first)) return {Command::Form::help};
    if (first.length == 0) return command;
    if (!tokenIs(first, "BY")) return {Command::Form::notBy};
    for (const SortKey &candidate : SORT_KEYS)
        if (tokenIs(tokens[1], candidate.keyword)) command.key = &candidate;
    const bool more = tokens[2].length != 0;
    if (command.key == nullptr || (more && !command.key->cycles) ||
        (more && !tokenIs(tokens[2], CYCLE_KEYWORD))) {
        command.form = Command::Form::illegal;
        command.notKeyword = command.key == nullptr ? 2 : command.key->cycles ? 3 : 0;
        return command;
    }
    command.form = Command::Form::sortBy;
    if (!more) return command;
    command.cycleGiven = true;
    // The token's length is not passed: the number ends at the blank or NUL
    // that follows it, and a missing token 4 points at the NUL.
    int16_t statusWord = 0;
    DNUMIN(tokens[3].address, command.cycleSeconds, 10, &statusWord);
    if (statusWord != 0 || command.cycleSeconds < 0 || command.cycleSeconds > MAX_CYCLE_SECONDS)
        command.form = Command::Form::illegalCycleTime;
    return command;
}

int32_t cycleSecondsOfStartup(const char *message, int16_t length) {
    char saved[STARTUP_MESSAGE_MAX];
    ParseArea area;
    readStartup(message, length, saved, area);
    const Command command = readCommand(area.tokens);
    return command.form == Command::Form::sortBy && command.cycleGiven ? command.cycleSeconds : 0;
}
