"""A big machine: the listing among thousands of idle processes (bench/compare --big N).

With N idle processes more (15000 unless told; started by bench/idle_processes,
ended by their PIDs), in one run:

listing   processor time and peak resident size (median of the rounds) of
          `mirador` (the snapshot as auto chooses it) and `mirador --snapshot
          proc` against the floor (`floor`, the reads of a first pass through
          /proc) and `ps`; mirador --snapshot proc / floor must stay within
          1.05, and mirador's peak memory below ps's.
pass      bench/pass_bench at 1000 and 100000 simulated processes: the cost
          per process of a whole pass (sample, merge, sort, report) must not
          grow by more than half from the one to the other.
"""

import json
import subprocess

GOAL_OF_FLOOR = 1.05
GOAL_PASS_GROWTH = 1.50


def listing(tools, build, rounds):
    commands = {
        "mirador": [build.mirador],
        "mirador proc": [build.mirador, "--snapshot", "proc"],
        "floor": [build.floor],
        "ps": tools.PS,
    }
    cpu = {name: [] for name in commands}
    rss = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            micros, kb = tools.measure(build.measure, command)
            cpu[name].append(micros / 1000.0)
            rss[name].append(kb)
    return ({name: tools.median(v) for name, v in cpu.items()},
            {name: tools.median(v) for name, v in rss.items()})


def pass_growth(build):
    try:
        out = subprocess.run([build.pass_bench, "--benchmark_filter=BM_Pass/(1000|100000)$",
                              "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true"],
                             check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"  bench/pass_bench did not run: {error}")
        return
    per_process = {}
    for entry in json.loads(out)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            per_process[int(entry["run_name"].split("/")[1])] = entry["per_process"] * 1e9
    if 1000 not in per_process or 100000 not in per_process:
        print("  bench/pass_bench gave no figure for 1000 and 100000 processes")
        return
    growth = per_process[100000] / per_process[1000]
    print(f"  pass per process: 1000: {per_process[1000]:.1f} ns, 100000:"
          f" {per_process[100000]:.1f} ns; 100000 / 1000 {growth:6.3f}"
          f"   target <= {GOAL_PASS_GROWTH:.2f}: {tools_verdict(growth, GOAL_PASS_GROWTH)}")


def tools_verdict(value, limit):
    return "met" if value <= limit else "MISSED"


def report(tools, build, extra, rounds):
    print(f"\n== a big machine: {extra} idle processes more")
    idle = tools.IdleProcesses(build.idle, extra)
    try:
        count = tools.process_count()
        print(f"  -- {count} processes ({len(idle.pids)} idle ones started here)")
        cpu, rss = listing(tools, build, rounds)
    finally:
        idle.end()
    print("  listing, processor time (ms, median) and peak RSS (KB, median):")
    for name in cpu:
        print(f"    {name:<14} {cpu[name]:9.2f} ms {rss[name]:9.0f} KB")
    rows = [
        ("mirador proc / floor", tools.ratio(cpu["mirador proc"], cpu["floor"]), GOAL_OF_FLOOR),
        ("mirador / floor", tools.ratio(cpu["mirador"], cpu["floor"]), GOAL_OF_FLOOR),
        ("mirador / ps", tools.ratio(cpu["mirador"], cpu["ps"]), None),
        ("floor / ps", tools.ratio(cpu["floor"], cpu["ps"]), None),
        ("RSS mirador / ps", tools.ratio(rss["mirador"], rss["ps"]), 1.0),
        ("RSS mirador proc / ps", tools.ratio(rss["mirador proc"], rss["ps"]), 1.0),
    ]
    print("  ratios:")
    for label, value, limit in rows:
        if limit is None:
            target = ""
        elif limit == 1.0:
            target = f"   target < 1: {'met' if value < 1.0 else 'MISSED'}"
        else:
            target = f"   target <= {limit:.2f}: {tools_verdict(value, limit)}"
        print(f"    {label:<22} {value:6.3f}{target}")
    pass_growth(build)
