/*
 * Gathers the row filter from option values, fits it to the running system, and hands it out value
 * by value. addFilterOption fills a ReportFilter piece by piece, resolveFilter then rewrites its
 * users and checks its PINs, and setReportFilter moves the result into the one filter that
 * REPORTFILTER_ reads. Until that last step REPORTFILTER_ finds nothing. The first two report a
 * problem as text, with an empty string for success.
 */
#include "platform/common/report_filter.h"

#include "platform/common/quoting.h"
#include "platform/system.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

namespace platform {

namespace {

ReportFilter runFilter;

// A value as the footer shows it: printable, and quoted as a shell word
// where it holds a blank or nothing.
std::string shownValue(std::string_view value) {
    const std::string printable = printableText(value);
    if (!printable.empty() && printable.find_first_of(" '") == std::string::npos) return printable;
    return "'" + printable + "'";
}

// "10,11,12": each a PIN from 1 to the most a node can hold.
std::string addPins(ReportFilter &filter, std::string_view list) {
    for (size_t begin = 0;;) {
        const size_t comma = std::min(list.find(',', begin), list.size());
        const std::string_view word = list.substr(begin, comma - begin);
        // Growth ends one digit past the limit, at no more than ten times MAX_CAPACITY plus 9, so
        // a very long word cannot overflow, yet its remaining characters are still checked to be
        // digits.
        int64_t pin = 0;  // stops growing once it is beyond every node's capacity
        bool digits = !word.empty();
        for (const char c : word) {
            digits = digits && c >= '0' && c <= '9';
            if (digits && pin <= MAX_CAPACITY) pin = pin * 10 + (c - '0');
        }
        if (!digits)
            return "--pid takes PIDs separated by commas, not " + quoted(list);
        if (pin == 0 || pin > MAX_CAPACITY)
            return "--pid " + printableText(word) + ": a PID is 1 to the node's capacity";
        filter.pins.push_back(static_cast<int32_t>(pin));
        if (comma == list.size()) return {};
        // At most list.size(), which substr accepts: "10," gives an empty second word, refused as
        // not digits.
        begin = comma + 1;
    }
}

// Value index of kind, as REPORTFILTER_ gives it; a PIN's digits are
// placed in digits.
bool filterValue(int16_t kind, int32_t index, std::string_view &text, char (&digits)[16]) {
    // Tested before the cast, which would turn -1 into a huge index.
    if (index < 0) return false;
    const auto at = static_cast<size_t>(index);
    const auto from = [&](const std::vector<std::string> &values) {
        if (at >= values.size()) return false;
        text = values[at];
        return true;
    };
    switch (kind) {
        case FILTER_AS_GIVEN:
            if (at != 0 || !runFilter.given()) return false;
            text = runFilter.asGiven;
            return true;
        case FILTER_USER: return from(runFilter.users);
        case FILTER_NAME: return from(runFilter.patterns);
        case FILTER_CGROUP: return from(runFilter.cgroups);
        case FILTER_PIN:
            if (at >= runFilter.pins.size()) return false;
            // text points into the caller's digits here, and into runFilter for the other kinds,
            // so it must be used before either changes.
            text = std::string_view(
                digits, static_cast<size_t>(
                            std::to_chars(digits, digits + sizeof digits, runFilter.pins[at]).ptr -
                            digits));
            return true;
        default: return false;
    }
}

}  // namespace

std::string addFilterOption(ReportFilter &filter, std::string_view option, std::string_view value) {
    if (option == "--user") {
        filter.users.emplace_back(value);
    } else if (option == "--pid") {
        if (std::string problem = addPins(filter, value); !problem.empty()) return problem;
    } else if (option == "--name") {
        filter.patterns.emplace_back(value);
    } else if (option == "--cgroup") {
        // "/a/b//" becomes "/a/b", while "/" stays whole.
        std::string_view path = value;
        while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
        filter.cgroups.emplace_back(path);
    } else {
        return "no filter option " + quoted(option);
    }
    // Reached only by an accepted value, so a refused one leaves no trace in asGiven, on which
    // given() rests. A --name value of "a b" adds --name 'a b'.
    if (!filter.asGiven.empty()) filter.asGiven += ' ';
    filter.asGiven += std::string(option) + ' ' + shownValue(value);
    return {};
}

std::string resolveFilter(ReportFilter &filter, System &system) {
    // Names are replaced in place: when a later user is unknown, the earlier ones have already
    // been changed.
    for (std::string &user : filter.users) {
        std::string owner;
        if (!system.ownerOfUser(user, owner)) return "--user " + quoted(user) + ": no such user";
        // As attribute 5 gives it: cut to its size, every odd byte a '?'.
        user = printableText(std::string_view(owner).substr(0, ATTRIBUTE_TEXT_BYTES));
    }
    // addPins knew only the general limit MAX_CAPACITY; this node's own capacity may be lower.
    const int32_t capacity = system.processCapacity();
    for (const int32_t pin : filter.pins)
        if (pin > capacity)
            return "--pid " + std::to_string(pin) + ": above the node's capacity of " +
                   std::to_string(capacity) + " processes";
    return {};
}

void setReportFilter(ReportFilter filter) {
    runFilter = std::move(filter);
    if (runFilter.asGiven.size() > static_cast<size_t>(FILTER_TEXT_MAX)) {
        // Three bytes are left for the dots, so the cut text is exactly FILTER_TEXT_MAX long.
        runFilter.asGiven.resize(FILTER_TEXT_MAX - 3);
        runFilter.asGiven += "...";
    }
}

}  // namespace platform

int16_t REPORTFILTER_(int16_t kind, int32_t index, char *value, int16_t maxLength,
                      int16_t &length) {
    length = 0;
    std::string_view text;
    char digits[16];
    if (!platform::filterValue(kind, index, text, digits)) return FERR_NO_SUCH_FILE;
    const size_t whole = std::min<size_t>(text.size(), INT16_MAX);
    // The length is that of the value, not of what was copied: with room for 4 bytes, "www-data"
    // places "www-", gives 8 and returns FERR_BOUNDS.
    length = static_cast<int16_t>(whole);
    const size_t room = maxLength > 0 && value != nullptr ? static_cast<size_t>(maxLength) : 0;
    const size_t placed = std::min(whole, room);
    if (placed > 0) std::memcpy(value, text.data(), placed);
    return placed == text.size() ? FERR_OK : FERR_BOUNDS;
}
