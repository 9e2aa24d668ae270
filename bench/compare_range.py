#!/usr/bin/env python3
"""The range report of a recorded day: processor time and memory by range.

    bench/compare_range.py [--build DIR] [--processes N] [--rounds N] [--recording FILE]

A recording of 24 hours at 10-second intervals (8,640) of --processes
simulated processes (3,300: 30 busy all day, 30 more that come and go in the
afternoon, the rest idle; the day of compare_replay.py) is made with
`mirador --record` in a fresh directory of /tmp (or --recording names one
made before). Then `mirador --system FILE --from A --until B BY CPUBUSY` runs
as a child of `measure` for a range of 10 minutes, an hour, 6 hours and the
whole day: each line gives the median processor time (user and system) and
peak resident size of --rounds runs, and the ratio to the 10-minute range.
The target is the whole day within 2 s, in memory that does not grow with
the range.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

TARGET_SECONDS = 2.0

DAY = """node \\BENCH
clock "2026-03-28 00:00:00" +01:00
break 86400
processes {idle} cpu=* pin=1000 name=$I program=\\BENCH.$SYSTEM.SYS.IDLE cputime=5
processes 30 cpu=* pin=100 name=$B program=\\BENCH.$SYSTEM.SYS.BUSY busy=7.5
processes 30 cpu=* pin=50000 name=$C program=\\BENCH.$SYSTEM.SYS.CHURN busy=1 from=43200 until=64800
"""

RANGES = [
    ("10 minutes", "12:00", "12:10"),
    ("1 hour", "12:00", "13:00"),
    ("6 hours", "09:00", "15:00"),
    ("the whole day", "00:00", "2026-03-29 00:00"),
]


def record_day(mirador, directory, processes):
    system = os.path.join(directory, "day-node.sys")
    recording = os.path.join(directory, "day.sys")
    with open(system, "w") as out:
        out.write(DAY.format(idle=processes - 60))
    done = subprocess.run([mirador, "--system", system, "--record", recording, "--out",
                           os.devnull, "BY", "CPUBUSY", "CYCLE", "10"])
    if done.returncode not in (0, -2) or not os.path.exists(recording):
        sys.exit(f"compare_range: the recording was not made (status {done.returncode})")
    return recording


def measured(measure, command):
    line = subprocess.run([measure, os.devnull] + command, capture_output=True, text=True,
                          check=True).stdout.split()
    micros, kilobytes, status = int(line[0]), int(line[1]), int(line[2])
    if status != 0:
        sys.exit(f"compare_range: {' '.join(command)} ended with status {status}")
    return micros / 1e6, kilobytes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--processes", type=int, default=3300)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--recording")
    options = parser.parse_args()
    mirador = os.path.join(options.build, "mirador")
    measure = os.path.join(options.build, "bench", "measure")
    directory = tempfile.mkdtemp(prefix="mirador-range-")
    try:
        recording = options.recording
        if recording is None:
            started = time.monotonic()
            recording = record_day(mirador, directory, options.processes)
            print(f"recorded a day of {options.processes} processes at 10 s in "
                  f"{time.monotonic() - started:.0f} s: {os.path.getsize(recording) / 1e6:.0f} MB")
        print(f"{'range':<16}{'processor s':>12}{'peak MB':>9}{'time x':>8}{'memory x':>10}")
        first = None
        for name, begin, end in RANGES:
            runs = [measured(measure, [mirador, "--system", recording, "--from", begin, "--until",
                                       end, "BY", "CPUBUSY"]) for _ in range(options.rounds)]
            seconds = statistics.median(run[0] for run in runs)
            megabytes = statistics.median(run[1] for run in runs) / 1024
            first = first or (seconds, megabytes)
            print(f"{name:<16}{seconds:>12.3f}{megabytes:>9.1f}{seconds / first[0]:>8.1f}"
                  f"{megabytes / first[1]:>10.2f}")
        verdict = "within" if seconds <= TARGET_SECONDS else "OVER"
        print(f"the whole day: {seconds:.3f} s, {verdict} the target of {TARGET_SECONDS:.0f} s")
    finally:
        shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
