// The statements of a recording's header that a system file does not have:
// the format on its first line and the interval of its passes. Its node
// statement is the system file's, its faults worded as the recorders that
// read a header have always worded them.
#include "platform/sim/sim_file_parser.h"
#include "platform/sim/sim_parser.h"

namespace platform::sim::parsing {

bool Parser::recording() {
    const StatementSpec &spec = statementOf(Statement::recording);
    int64_t version = 0;
    if (words_.size() != 2 || words_[0] != spec.keyword ||
        parseInteger(words_[1], spec.low, spec.high, version) != ValueStatus::ok)
        return false;
    header_->isRecording = true;
    header_->version = static_cast<int>(version);
    return true;
}

bool Parser::recordedNode() {
    if (firstLine(Statement::node) != 0) return fail("a second node statement");
    if (words_.size() != 2) return fail("the form is node NAME");
    if (!node()) return false;
    header_->node = words_[1];
    return true;
}

bool Parser::interval() {
    if (header_->interval != 0) return fail("a second interval statement");
    const std::string value = words_.size() > 1 ? words_[1] : std::string();
    int64_t micros = 0;
    if (words_.size() > 2 || parseDecimal(value, 6, MAX_WHOLE_SECONDS, micros) != ValueStatus::ok ||
        micros <= 0)
        return fail("interval " + quoted(value) +
                    ": the form is interval SECONDS, above 0, with up to six decimals");
    header_->interval = micros;
    return true;
}

}  // namespace platform::sim::parsing
