// What the run's command chose of its reports: their form, the text
// report's columns, what a measurement measures over, and whether the run
// records or replays.
#pragma once

#include <cstdint>

enum : int16_t {
    REPORT_TEXT = 0,
    REPORT_JSON = 1,
    REPORT_OPENMETRICS = 2,
    REPORT_PROMETHEUS = 3,
    REPORT_HTML = 4
};

// The form in which this run writes its reports, as the command that started
// the process chose it: REPORT_TEXT, the report for a person, REPORT_JSON,
// one JSON object on one line per report, REPORT_OPENMETRICS, one
// metrics exposition per report, REPORT_PROMETHEUS, the same in the
// Prometheus text format that node_exporter reads, or REPORT_HTML, one page with charts of a
// cycle's intervals. *topRows (when given) is how many of the
// report's first rows get series of their own in an exposition (20 unless
// the command chose).
int16_t REPORTFORMAT_(int32_t *topRows = nullptr);

enum : int16_t { REPORT_LAYOUT_STANDARD = 0, REPORT_LAYOUT_HOST = 1 };

// The columns of the text report's rows: REPORT_LAYOUT_STANDARD, made for
// this system's own names (PINs of four digits, process names of a few
// letters), or REPORT_LAYOUT_HOST, wide enough for the names of the machine
// the program runs on (a seven-digit PIN, a name of 15 bytes), so that a
// blank stands between every two fields. The system tells which.
int16_t REPORTLAYOUT_();

// What a one-shot measurement measures over, where the system says: a
// replay measures the recorded interval that follows the pass it begins at,
// not the time the program waits, and a replay of a recorded range (--from
// and --until) measures the whole range at once.
struct MeasuredSpan {
    int32_t interval = 0;    // hundredths of a second: the span's length, for the report
    int16_t range = 0;       // 1: a recorded range, whose ends follow
    int64_t from = 0;        // Julian timestamps (GMT) of the range's first and last passes
    int64_t until = 0;
    int64_t unrecorded = 0;  // microseconds of the range that the recording does not hold
};

// Asked by a one-shot run before its first pass. A measurement asks with
// rangeOnly 0; a listing that a recorded range turns into a measurement (by
// CPU time: the CPU time used within the range) asks with rangeOnly 1, and
// is measured only where the answer is 1. Returns 1 with span filled where
// the system measures a span of its own (its passes are then that span's
// ends, however long the program waits), 0 where the measurement is of the
// time the program waits.
int16_t MEASUREMENT_(MeasuredSpan &span, int16_t rangeOnly = 0);

// Whether the run is recorded (--record) or replays a recording: a cycle
// then also runs on an OUT file that is no terminal, each interval's report
// appended as a measurement's is. 1 or 0.
int16_t RECORDING_();

// How many intervals a run that replays a recording will show: the passes
// it replays, less the first. -1 for a run of a live system, whose length
// nobody knows ahead.
int32_t REPLAYINTERVALS_();
