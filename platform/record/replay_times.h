// Where a time of the recorded run's clock falls among its passes: what
// --from, --until and the replay's b key name.
//
// Passes are searched by their instant (GMT), which only grows, so that a
// change of the local offset (a fall-back that repeats an hour) does not
// break the search. A local civil time that the recording holds twice
// names its first passage: 01:30 in the night of a fall-back from 02:00 to
// 01:00 is the first 01:30, the one before the clocks went back.
//
// Interval k of passes p .. q runs from pass k - 1 to pass k. It holds a
// time when it begins at or before it and ends after it.
#pragma once

#include "platform/record/recording_sequence.h"

#include <cstdint>
#include <string>

namespace platform::record {

// The instant (GMT) of local civil time local in the recording: its first
// passage where the recording holds it twice. false when the file cannot
// be read there (reader.error() says why).
bool instantOfLocal(RecordingSequence &reader, int64_t local, int64_t &gmt);

// The GMT instant of pass k; false when it cannot be read.
bool passInstant(RecordingSequence &reader, int64_t k, int64_t &gmt);

// The last of passes low .. high made at or before gmt: low - 1 when none.
bool lastPassAtOrBefore(RecordingSequence &reader, int64_t gmt, int64_t low, int64_t high,
                        int64_t &pass);
// The first of passes low .. high made at or after gmt: high + 1 when none.
bool firstPassAtOrAfter(RecordingSequence &reader, int64_t gmt, int64_t low, int64_t high,
                        int64_t &pass);

// TIME as --from, --until and the b key take it: "hh:mm", "hh:mm:ss" or
// "YYYY-MM-DD hh:mm[:ss]". A time of day alone is on the date of notBefore,
// or on the next day where it comes before notBefore and the next day's is
// not after notAfter (local civil times): so that a time of day before a
// recording's first pass is not taken for one after its end. false when
// TIME has none of the forms.
bool replayTime(const std::string &text, int64_t notBefore, int64_t notAfter, int64_t &localTime);

// The passes that --from and --until choose: first begins the interval
// that holds from (a time before the recording: its first interval), last
// ends the interval that holds until (a time after the recording: its last
// one; an until that is a pass's own time ends with the interval that ends
// there). An empty time leaves its end of the recording. false, with the
// message, for a time of no form, a from after the recording's last
// interval or an until before from; notes are lines for standard error.
struct ChosenPasses {
    int64_t first = 0;
    int64_t last = 0;
};
bool choosePasses(RecordingSequence &reader, const std::string &name, const std::string &from,
                  const std::string &until, ChosenPasses &chosen, std::string &error,
                  std::string &notes);

// "YYYY-MM-DD hh:mm:ss", a local civil time as the messages show it.
std::string civilText(int64_t local);
// "from A to B": the local times of passes first and last (the time of day
// alone for the second where both have one date).
std::string spanText(RecordingSequence &reader, int64_t first, int64_t last);
// "A to B" for a footer: the times of day alone where the two are less than
// a day apart, "YYYY-MM-DD hh:mm" otherwise.
std::string shortSpanText(RecordingSequence &reader, int64_t first, int64_t last);

}  // namespace platform::record
