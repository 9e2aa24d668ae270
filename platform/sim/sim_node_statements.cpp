// The statements of a system file that describe the node: its name and
// version, processors, capacity, columns, names, clock, terminals, Break
// and messages.
#include "platform/sim/sim_parser.h"

namespace platform::sim::parsing {

bool Parser::node() {
    if (!opens(Statement::node)) return false;
    const std::string &name = words_[1];
    const StatementSpec &spec = statementOf(Statement::node);
    const auto bytes = static_cast<int64_t>(name.size());
    const bool wellFormed = bytes >= spec.low && bytes <= spec.high && name[0] == '\\' &&
                            std::all_of(name.begin() + 1, name.end(), isLetterOrDigit);
    if (!wellFormed)
        return fail("bad node name " + quoted(name) +
                    ": a backslash and 1 to 7 letters or digits");
    model_.nodeName = name;
    return true;
}

bool Parser::os() {
    if (!opens(Statement::os)) return false;
    const std::string &letter = words_[1];
    if (letter.size() != 1 || letter[0] < 'A' || letter[0] > 'Z')
        return fail("bad os letter " + quoted(letter) + ": one of A..Z");
    int64_t number = 0;
    const StatementSpec &spec = statementOf(Statement::os);
    if (!integer("os number", words_[2], spec.low, spec.high, number)) return false;
    model_.osLetter = letter[0];
    model_.osNumber = static_cast<int>(number);
    return true;
}

// The processor numbers of every process and result line are checked
// against the count as the line is read, so the count comes first.
bool Parser::processors() {
    if (!opens(Statement::processors)) return false;
    if (firstProcessorLine_ != 0)
        return fail("'processors' must come before the first process or result (line " +
                    std::to_string(firstProcessorLine_) + ")");
    int64_t count = 0;
    const StatementSpec &spec = statementOf(Statement::processors);
    if (!integer("processor count", words_[1], spec.low, spec.high, count)) return false;
    model_.processors = static_cast<int>(count);
    return true;
}

// The tables' size decides what the first pass may hold, so it is known
// before any process.
bool Parser::capacity() {
    if (!opens(Statement::capacity)) return false;
    if (firstProcessorLine_ != 0)
        return fail("'capacity' must come before the first process or result (line " +
                    std::to_string(firstProcessorLine_) + ")");
    int64_t count = 0;
    const StatementSpec &spec = statementOf(Statement::capacity);
    if (!integer("capacity", words_[1], spec.low, spec.high, count)) return false;
    model_.capacity = static_cast<int32_t>(count);
    return true;
}

// The report's columns: only the host's can be asked for, since the
// standard ones are the default.
bool Parser::layout() {
    if (!opens(Statement::layout)) return false;
    if (words_[1] != "host")
        return fail("bad layout " + quoted(words_[1]) + ": the form is 'layout host'");
    model_.hostLayout = true;
    return true;
}

// Names are the host's (each one piece) only where the file says so: a file
// without the statement keeps "\SIM.$KRN1" a name of node \SIM.
bool Parser::names() {
    if (!opens(Statement::names)) return false;
    if (words_[1] != "whole")
        return fail("bad names " + quoted(words_[1]) + ": the form is 'names whole'");
    model_.wholeNames = true;
    return true;
}

bool Parser::clock() {
    if (!opens(Statement::clock) || !civilTime("clock", words_[1], false, model_.clockLocal))
        return false;
    if (words_.size() == 3) {
        switch (parseOffset(words_[2], model_.clockOffset)) {
            case ValueStatus::ok: break;
            case ValueStatus::outOfRange:
                return fail("bad offset " + quoted(words_[2]) + ": out of range -23:59..+23:59");
            default:
                return fail("bad offset " + quoted(words_[2]) + ": the form is +hh:mm or -hh:mm");
        }
    }
    return true;
}

bool Parser::terminal() {
    if (!opens(Statement::terminal)) return false;
    if (words_[1].empty()) return fail("a terminal needs a name");
    model_.terminals.push_back(words_[1]);
    return true;
}

bool Parser::breakKey() {
    return opens(Statement::breakTime) && seconds("break time", words_[1], model_.breakTime);
}

bool Parser::message() {
    if (!opens(Statement::message)) return false;
    ScheduledMessage scheduled;
    int64_t code = 0;
    const StatementSpec &spec = statementOf(Statement::message);
    if (!integer("message code", words_[1], spec.low, spec.high, code) ||
        !seconds("message time", words_[2], scheduled.time))
        return false;
    scheduled.code = static_cast<int16_t>(code);
    scheduled.line = line_;
    model_.messages.push_back(scheduled);
    return true;
}

}  // namespace platform::sim::parsing
