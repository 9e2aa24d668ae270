/*
 * Turns times typed for a recorded run into pass numbers, and pass times back into text for
 * messages. A typed time is parsed to local civil microseconds, converted to a GMT instant with
 * the offsets the recording holds, and then found among the passes by binary search. The searches
 * need instants that do not decrease from pass to pass, which is why they compare GMT and not
 * local time. Pass times come from the RecordingSequence, so a lookup can fail on a read; the
 * functions that return bool then give false and leave the reason in reader.error().
 */
#include "platform/record/replay_times.h"

#include "platform/common/calendar.h"
#include "platform/common/quoting.h"
#include "platform/sim/sim_values.h"

#include <algorithm>
#include <cstdio>

namespace platform::record {

namespace {

// The offset is what local time is ahead of GMT, in microseconds: GMT is local - offset.
bool offsetOf(RecordingSequence &reader, int64_t k, int64_t &offset) {
    int64_t local = 0;
    return reader.timesOf(k, local, offset);
}

// Whether local - offset is a time the recording's clock showed with that
// offset: the pass before it or the one after it had the offset (or it
// lies before the first pass, whose offset it is).
bool shownWith(RecordingSequence &reader, int64_t local, int64_t offset, bool &shown) {
    const int64_t last = reader.count() - 1;
    int64_t pass = 0, passOffset = 0;
    if (!lastPassAtOrBefore(reader, local - offset, 0, last, pass)) return false;
    // Pass -1 means that the instant lies before the recording, where the offset of pass 0 stands
    // in.
    if (!offsetOf(reader, pass < 0 ? 0 : pass, passOffset)) return false;
    shown = passOffset == offset;
    // Between two passes with different offsets the moment of the change is unknown, so either
    // neighbour's offset is accepted.
    if (!shown && pass >= 0 && pass < last) {
        if (!offsetOf(reader, pass + 1, passOffset)) return false;
        shown = passOffset == offset;
    }
    return true;
}

}  // namespace

bool passInstant(RecordingSequence &reader, int64_t k, int64_t &gmt) {
    int64_t local = 0, offset = 0;
    if (!reader.timesOf(k, local, offset)) return false;
    gmt = local - offset;
    return true;
}

// Example: the offset falls from +2 h to +1 h at 00:00 GMT. Local 01:30 can be 23:30 GMT (+2 h) or
// 00:30 GMT (+1 h); both were shown, and the earlier, 23:30, is taken.
bool instantOfLocal(RecordingSequence &reader, int64_t local, int64_t &gmt) {
    // A recording meets one or two offsets in a day or a week: those of its
    // ends. Of the instants that the local time can be, the first that the
    // recording's clock showed with that offset.
    int64_t first = 0, last = 0;
    if (!offsetOf(reader, 0, first) || !offsetOf(reader, reader.count() - 1, last)) return false;
    // Kept when neither offset fits, as for a local time skipped when the clocks go forward: with
    // +1 h before the change, 02:30 becomes 01:30 GMT.
    gmt = local - first;
    bool found = false;
    for (const int64_t offset : {first, last}) {
        bool shown = false;
        if (!shownWith(reader, local, offset, shown)) return false;
        if (shown && (!found || local - offset < gmt)) gmt = local - offset;
        found = found || shown;
    }
    return true;
}

bool lastPassAtOrBefore(RecordingSequence &reader, int64_t gmt, int64_t low, int64_t high,
                        int64_t &pass) {
    // The answer lies in [low - 1, high].
    int64_t below = low - 1;
    while (below < high) {
        // Rounded up, so that middle is above below: with below 2 and high 3 it is 3. Rounded down
        // it would stay 2 and the loop would not end. It also keeps low - 1 from being read as a
        // pass.
        const int64_t middle = below + (high - below + 1) / 2;
        int64_t t = 0;
        if (!passInstant(reader, middle, t)) return false;
        if (t <= gmt)
            below = middle;
        else
            high = middle - 1;
    }
    pass = below;
    return true;
}

bool firstPassAtOrAfter(RecordingSequence &reader, int64_t gmt, int64_t low, int64_t high,
                        int64_t &pass) {
    // The answer lies in [low, high + 1].
    int64_t above = high + 1;
    while (low < above) {
        // Rounded down, so that middle stays under above: pass high + 1 is not read, and each turn
        // narrows the range.
        const int64_t middle = low + (above - low) / 2;
        int64_t t = 0;
        if (!passInstant(reader, middle, t)) return false;
        if (t >= gmt)
            above = middle;
        else
            low = middle + 1;
    }
    pass = above;
    return true;
}

bool replayTime(const std::string &text, int64_t notBefore, int64_t notAfter, int64_t &localTime) {
    // The length alone tells a time of day (5 or 8 characters) from a full date and time (16 or
    // 19); parseCivilTime then checks the content.
    const bool timeOfDay = text.size() == 5 || text.size() == 8;
    std::string civil = text;
    if (timeOfDay) {
        const CivilDate date = civilTimeOf(notBefore).date;
        char day[48];
        std::snprintf(day, sizeof day, "%04lld-%02d-%02d ", static_cast<long long>(date.year),
                      date.month, date.day);
        civil = day + text;
    }
    // Also completes "hh:mm" once the date is in front of it: 11 + 5 characters make 16.
    if (civil.size() == 16) civil += ":00";
    if (civil.size() != 19 || sim::parseCivilTime(civil, false, localTime) != sim::ValueStatus::ok)
        return false;
    // With notBefore Monday 22:00, "01:30" is first Monday 01:30 and moves to Tuesday if notAfter
    // reaches Tuesday 01:30. The day is taken from notAfter, not added to localTime, so that a
    // notAfter of INT64_MAX works without overflow.
    if (timeOfDay && localTime < notBefore && localTime <= notAfter - MICROS_PER_DAY)
        localTime += MICROS_PER_DAY;
    return true;
}

namespace {

constexpr std::string_view FORMS = ": the forms are hh:mm, hh:mm:ss and \"YYYY-MM-DD hh:mm[:ss]\"";

// The instant that the option's time names, a time of day alone counted
// from notBefore.
bool optionInstant(RecordingSequence &reader, std::string_view option, const std::string &text,
                   int64_t notBefore, int64_t notAfter, int64_t &gmt, std::string &error) {
    int64_t local = 0;
    if (!replayTime(text, notBefore, notAfter, local)) {
        error = std::string(option) + " " + quoted(text) + std::string(FORMS);
        return false;
    }
    if (instantOfLocal(reader, local, gmt)) return true;
    error = reader.error();
    return false;
}

}  // namespace

// Needs a recording of at least one pass and an empty error, since a search that fails leaves
// error for this function to fill from the reader. --from is settled first because --until is
// counted from the pass it chose.
bool choosePasses(RecordingSequence &reader, const std::string &name, const std::string &from,
                  const std::string &until, ChosenPasses &chosen, std::string &error,
                  std::string &notes) {
    const int64_t last = reader.count() - 1;
    chosen = {0, last};
    int64_t firstLocal = 0, firstInstant = 0, lastLocal = 0;
    if (!reader.timeOf(0, firstLocal) || !reader.timeOf(last, lastLocal) ||
        !passInstant(reader, 0, firstInstant)) {
        error = reader.error();
        return false;
    }
    const std::string span = spanText(reader, 0, last);
    // Without --from this stays the first pass's instant, so the comparison below refuses an
    // --until before the recording.
    int64_t fromInstant = firstInstant;
    if (!from.empty()) {
        if (!optionInstant(reader, "--from", from, firstLocal, lastLocal, fromInstant, error) ||
            !lastPassAtOrBefore(reader, fromInstant, 0, last, chosen.first)) {
            if (error.empty()) error = reader.error();
            return false;
        }
        // With passes 0 to 3, a --from at or after pass 3 gives first 3 and is refused. With pass
        // 0 alone, first is 0 for its own time and for later ones, and only the instant tells them
        // apart.
        int64_t lastInstant = 0;
        if (!passInstant(reader, last, lastInstant)) {
            error = reader.error();
            return false;
        }
        // No interval begins at the last pass: a one-pass recording alone
        // is replayed from it, at its own time.
        if (chosen.first == last && (last > 0 || fromInstant > lastInstant)) {
            error = name + ": --from " + quoted(from) +
                    " is after the recording's last interval: the recording runs " + span;
            return false;
        }
        // fromInstant keeps the time asked for, so an --until that is also before the recording
        // but not before --from is still accepted.
        if (chosen.first < 0) {
            chosen.first = 0;
            notes += "mirador: " + name + ": --from " + quoted(from) +
                     " is before the recording, which runs " + span +
                     ": the replay starts at its first interval\n";
        }
    }
    if (until.empty()) return true;
    // A time of day in --until counts from the chosen first pass, and INT64_MAX sets no upper
    // limit: after a first pass at 22:00, "01:00" is the next day even if the recording ends
    // sooner.
    int64_t notBefore = firstLocal, untilInstant = 0;
    if (!reader.timeOf(chosen.first, notBefore) ||
        !optionInstant(reader, "--until", until, notBefore, INT64_MAX, untilInstant, error)) {
        if (error.empty()) error = reader.error();
        return false;
    }
    if (untilInstant < fromInstant) {
        error = name + ": --until " + quoted(until) +
                (from.empty() ? " is before the recording, which runs " + span
                              : " comes before --from " + quoted(from));
        return false;
    }
    if (!firstPassAtOrAfter(reader, untilInstant, chosen.first, last, chosen.last)) {
        error = reader.error();
        return false;
    }
    if (chosen.last > last) {
        chosen.last = last;
        notes += "mirador: " + name + ": --until " + quoted(until) +
                 " is after the recording, which runs " + span +
                 ": the replay ends with its last interval\n";
    }
    // Makes room for one interval: when --from and --until both name pass 4's own time, the search
    // gives 4 and this raises it to 5. A one-pass recording stays at 0.
    chosen.last = std::max(chosen.last, std::min(chosen.first + 1, last));
    return true;
}

std::string civilText(int64_t local) {
    const auto [date, ofDay] = civilTimeOf(local);
    // Fractions of a second are dropped, not rounded.
    const int64_t seconds = ofDay / MICROS_PER_SECOND;
    char text[48];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d %02lld:%02lld:%02lld",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string shortSpanText(RecordingSequence &reader, int64_t first, int64_t last) {
    int64_t from = 0, until = 0;
    if (!reader.timeOf(first, from) || !reader.timeOf(last, until)) return "";
    // Under a day can still cross midnight: 23:00 to 01:00 shows no date here, while spanText,
    // which compares the dates, shows both.
    if (until - from < MICROS_PER_DAY) return civilText(from).substr(11) + " to " + civilText(until).substr(11);
    return civilText(from).substr(0, 16) + " to " + civilText(until).substr(0, 16);
}

std::string spanText(RecordingSequence &reader, int64_t first, int64_t last) {
    int64_t from = 0, until = 0;
    // A failed read gives an empty text, so a message built with it lacks its span.
    if (!reader.timeOf(first, from) || !reader.timeOf(last, until)) return "";
    const std::string begins = civilText(from), ends = civilText(until);
    const bool oneDay = begins.compare(0, 10, ends, 0, 10) == 0;
    return "from " + begins + " to " + (oneDay ? ends.substr(11) : ends);
}

}  // namespace platform::record
