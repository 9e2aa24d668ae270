#!/usr/bin/python3
"""This build's own cost beside another build's (the one before a change), in one run.

Usage: bench/compare_builds.py --baseline DIR [--build DIR] [--extra 3000,9000]
                               [--rounds 21] [--html-rounds 5] [--processes 3300]
                               [--skip-listing] [--skip-html]

listing  with N idle processes more (bench/idle_processes, ended by their PIDs
         after each count), the one-shot text listing `mirador --snapshot proc`
         of both builds and `bench/floor`, taking turns within each round (the
         order turning round by round); processor time of each (wait4, through
         bench/measure); each listing against the floor and the program's own
         cost a process, (listing - floor) / processes, taken in each round (its
         floor, its process count) and their medians given.
html     a simulated day (PROCESSES at 10 s, bench/compare_html.py's) recorded
         by this build, and its page (`--format html`, `cycle 10`) made by both
         builds in turn: processor time, median of the rounds; the two pages
         must be the same bytes.

DIR is a build folder (or any folder) holding the other build's `mirador`;
the floor, the launcher and the idle processes are this build's.
"""

import argparse
import filecmp
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import compare_html  # noqa: E402
import compare_tools as tools  # noqa: E402


def program(directory, *parts):
    path = os.path.join(directory, *parts)
    if not os.access(path, os.X_OK):
        sys.exit(f"compare_builds: {path} is missing")
    return path


def cpu_ms(launcher, command, out=os.devnull):
    fields = subprocess.run([launcher, out] + command, check=True, capture_output=True,
                            text=True).stdout.split()
    if int(fields[2]) != 0:
        raise RuntimeError(f"{' '.join(command)} ended with status {fields[2]}")
    return int(fields[0]) / 1000.0


def in_turns(launcher, commands, rounds, counts=None):
    """Processor ms of each command in each round, the commands taking turns;
    the machine's process count at each round goes to counts."""
    names = list(commands)
    times = {name: [] for name in names}
    for turn in range(rounds):
        if counts is not None:
            counts.append(tools.process_count())
        shift = turn % len(names)
        for name in names[shift:] + names[:shift]:
            times[name].append(cpu_ms(launcher, commands[name]))
    return times


def listing(build, baseline, extras, rounds):
    launcher = program(build, "bench", "measure")
    commands = {
        "floor": [program(build, "bench", "floor")],
        "before": [baseline, "--snapshot", "proc"],
        "after": [program(build, "mirador"), "--snapshot", "proc"],
    }
    print(f"one-shot listing (--snapshot proc) against the floor, {rounds} rounds: medians of the "
          "times, and of each round's ratio and own cost (the rounds' load and process count "
          "vary on a shared machine; within a round they hardly do)")
    print("    processes    floor   before    after   before / floor   after / floor   "
          "own us a process before / after")
    for extra in extras:
        idle = tools.IdleProcesses(program(build, "bench", "idle_processes"), extra)
        counts = []
        try:
            cpu = in_turns(launcher, commands, rounds, counts)
        finally:
            idle.end()
        floors = cpu["floor"]
        ratio = {name: tools.median([t / f for t, f in zip(cpu[name], floors)])
                 for name in ("before", "after")}
        own = {name: tools.median([(t - f) * 1000.0 / n
                                   for t, f, n in zip(cpu[name], floors, counts)])
               for name in ("before", "after")}
        median = {name: tools.median(values) for name, values in cpu.items()}
        print(f"    {int(tools.median(counts)):9d} {median['floor']:8.2f} {median['before']:8.2f} "
              f"{median['after']:8.2f}   {ratio['before']:14.3f}   {ratio['after']:13.3f}   "
              f"{own['before']:6.2f} / {own['after']:6.2f}")


def html(build, baseline, processes, rounds):
    mirador = program(build, "mirador")
    launcher = program(build, "bench", "measure")
    with tempfile.TemporaryDirectory() as folder:
        system = os.path.join(folder, "day.sys")
        with open(system, "w") as file:
            file.write(compare_html.day(processes))
        recording = os.path.join(folder, "day.rec")
        subprocess.run([mirador, "--system", system, "--record", recording, "--out",
                        os.devnull, "by", "cpubusy", "cycle", "10"], check=True)
        pages = {name: os.path.join(folder, f"{name}.html") for name in ("before", "after")}
        commands = {
            name: [binary, "--system", recording, "--format", "html", "--out", pages[name],
                   "by", "cpubusy", "cycle", "10"]
            for name, binary in (("before", baseline), ("after", mirador))
        }
        cpu = {name: tools.median(times)
               for name, times in in_turns(launcher, commands, rounds).items()}
        same = filecmp.cmp(pages["before"], pages["after"], shallow=False)
        print(f"the page of a recorded day ({processes} processes at 10 s, cycle 10), median of "
              f"{rounds} rounds: before {cpu['before'] / 1000:.2f} s, after "
              f"{cpu['after'] / 1000:.2f} s of CPU (goal: at most 5 s), after / before "
              f"{tools.ratio(cpu['after'], cpu['before']):.3f}; "
              f"the pages {'are the same bytes' if same else 'DIFFER'}")
        return same


def main():
    here = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--build", default=os.path.join(here, "build"))
    parser.add_argument("--extra", default="3000,9000")
    parser.add_argument("--rounds", type=int, default=21)
    parser.add_argument("--html-rounds", type=int, default=5)
    parser.add_argument("--processes", type=int, default=3300)
    parser.add_argument("--skip-listing", action="store_true")
    parser.add_argument("--skip-html", action="store_true")
    args = parser.parse_args()
    baseline = program(args.baseline, "mirador")
    if not args.skip_listing:
        listing(args.build, baseline, [int(n) for n in args.extra.split(",") if n],
                args.rounds)
    if not args.skip_html and not html(args.build, baseline, args.processes, args.html_rounds):
        sys.exit(1)


if __name__ == "__main__":
    main()
