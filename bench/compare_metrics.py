"""The metrics exposition against the text listing (bench/compare --skip-metrics leaves it out).

At the machine's own process count and with 3000 idle processes more
(started by bench/idle_processes, ended by their PIDs), in one run, the
processor time (median of the rounds, as whole processes) of:

listing       `mirador --snapshot proc`, the text listing to /dev/null
openmetrics   the same run as an exposition (`--format openmetrics`, the
              default 20 top rows): every process grouped by user and by
              control group besides
to a file     the exposition to a file of a fresh directory of /tmp, replaced
              whole (a file of its own, renamed over the name) each round
floor group   bench/floor group: what a first pass reads of each process, the
              control group's file included, nothing else

Targets: an exposition (which reads each process's control group) at most
1.05 times the floor that makes the same reads; the text listing, which does
not read it, is shown beside it for information.
"""

import os
import shutil
import tempfile

OF_FLOOR = 1.05


def one_shots(tools, build, rounds, folder):
    listing = [build.mirador, "--snapshot", "proc"]
    commands = {
        "listing": listing,
        "openmetrics": listing + ["--format", "openmetrics"],
        "to a file": listing + ["--format", "openmetrics", "--out",
                                os.path.join(folder, "node.prom")],
        "floor group": [build.floor, "group"],
    }
    cpu = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            cpu[name].append(tools.measure(build.measure, command)[0] / 1000.0)
    return {name: tools.median(values) for name, values in cpu.items()}


def report(tools, build, extras, rounds):
    print("\n== the metrics exposition against the text listing")
    folder = tempfile.mkdtemp(prefix="mirador-bench-metrics-")
    try:
        for extra in extras:
            idle = tools.IdleProcesses(build.idle, extra) if extra else None
            try:
                count = tools.process_count()
                once = one_shots(tools, build, rounds, folder)
            finally:
                if idle:
                    idle.end()
            print(f"\n  -- {count} processes" +
                  (f" ({extra} idle ones started here)" if extra else " (this machine's own)"))
            print(f"  one-shot, processor time (ms, median of {rounds}):")
            for name, value in once.items():
                print(f"    {name:<12} {value:8.2f}")
            rows = [
                ("openmetrics / floor group",
                 tools.ratio(once["openmetrics"], once["floor group"]), OF_FLOOR),
                ("to a file / floor group",
                 tools.ratio(once["to a file"], once["floor group"]), OF_FLOOR),
                ("openmetrics / listing", tools.ratio(once["openmetrics"], once["listing"]), None),
            ]
            for label, value, limit in rows:
                goal = "" if limit is None else (
                    f"   target <= {limit:.2f}: {tools.verdict(value, limit)}")
                print(f"    {label:<26} {value:6.3f}{goal}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
