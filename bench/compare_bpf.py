"""The host's snapshot through the BPF task iterator against /proc (bench/compare --bpf).

At the machine's own process count and with 3000 and 9000 idle processes
more (started by bench/idle_processes, ended by their PIDs), in one run:

steady pass  `mirador --snapshot bpf|proc BY CPUBUSY CYCLE 1` side by side on
             pseudo-terminals; each one's CPU clock read from outside at its
             screens: the growth from the first screen to the last over the
             screens between, per process. Beside them the floor: `floor stat`
             (the directory and every stat line, as a whole process) per
             process, the least that any reader of /proc pays.
one-shot     processor time (median of the rounds) of the listing `mirador`
             with --snapshot auto, proc and bpf; auto must never cost more
             than proc. `--snapshot bpf -help` less `--snapshot proc -help`
             is the iterator's loading, which a one-shot run pays once.

Needs root (or CAP_BPF with CAP_PERFMON) and a build with the task iterator;
prints why not otherwise.
"""

import os
import subprocess
import time

GOAL_MICROS = 1.0     # a steady pass through the iterator, per process, at +9000
GOAL_OF_FLOOR = 0.12  # the same against the /proc floor that reads only the stat lines


def iterator_loads(build):
    run = subprocess.run([build.mirador, "--snapshot", "bpf", "-help"], capture_output=True,
                         text=True)
    return run.returncode == 0, run.stderr.strip()


def steady_passes(tools, build, seconds):
    runs = {source: tools.TerminalRun([build.mirador, "--snapshot", source, "BY", "CPUBUSY",
                                       "CYCLE", "1"], b"Total number of processes")
            for source in ("bpf", "proc")}
    by_fd = {run.master: run for run in runs.values()}
    deadline = time.monotonic() + seconds
    while by_fd and time.monotonic() < deadline:
        ready, _, _ = tools.select.select(list(by_fd), [], [], 0.2)
        for fd in ready:
            if not by_fd[fd].take():
                del by_fd[fd]
    for run in runs.values():
        run.end(b"\x03")
    return {source: run.per_screen_ms() for source, run in runs.items()}


def one_shots(tools, build, rounds):
    commands = {
        "auto": [build.mirador, "--snapshot", "auto"],
        "proc": [build.mirador, "--snapshot", "proc"],
        "bpf": [build.mirador, "--snapshot", "bpf"],
        "floor stat": [build.floor, "stat"],
        "bpf -help": [build.mirador, "--snapshot", "bpf", "-help"],
        "proc -help": [build.mirador, "--snapshot", "proc", "-help"],
    }
    cpu = {name: [] for name in commands}
    for _ in range(rounds):
        for name, command in commands.items():
            cpu[name].append(tools.measure(build.measure, command)[0] / 1000.0)
    return {name: tools.median(values) for name, values in cpu.items()}


def report(tools, build, extras, rounds, seconds):
    print("\n== the task iterator against /proc")
    loads, why = iterator_loads(build)
    if not loads:
        print(f"  not measured: {why or 'the task iterator does not load here'}")
        return
    for extra in extras:
        idle = tools.IdleProcesses(build.idle, extra) if extra else None
        try:
            count = tools.process_count()
            print(f"\n  -- {count} processes" +
                  (f" ({extra} idle ones started here)" if extra else " (this machine's own)"))
            steady = steady_passes(tools, build, seconds)
            once = one_shots(tools, build, rounds)
        finally:
            if idle:
                idle.end()
        floor = once["floor stat"] * 1000 / count
        per = {source: steady[source] * 1000 / count for source in steady}
        print("  steady pass, CPU per process (us):")
        print(f"    iterator      {per['bpf']:7.2f}")
        print(f"    /proc         {per['proc']:7.2f}")
        print(f"    floor stat    {floor:7.2f}   (one-shot, start-up included)")
        of_floor = tools.ratio(per["bpf"], floor)
        print(f"    iterator / /proc   {tools.ratio(per['bpf'], per['proc']):6.3f}")
        goal = ""
        if extra >= 9000:
            goal = (f"   goals <= {GOAL_MICROS:.1f} us: {tools.verdict(per['bpf'], GOAL_MICROS)},"
                    f" <= {GOAL_OF_FLOOR:.2f} of the floor: {tools.verdict(of_floor, GOAL_OF_FLOOR)}")
        print(f"    iterator / floor   {of_floor:6.3f}{goal}")
        loading = once["bpf -help"] - once["proc -help"]
        print(f"  one-shot listing, CPU (ms, median of {rounds}); loading the iterator"
              f" {loading:.2f} ms:")
        for source in ("auto", "proc", "bpf"):
            print(f"    --snapshot {source:<5} {once[source]:8.2f}")
        auto = tools.ratio(once["auto"], once["proc"])
        print(f"    auto / proc   {auto:6.3f}   target <= 1 (noise aside):"
              f" {tools.verdict(auto, 1.02)}")
        print(f"    bpf / proc    {tools.ratio(once['bpf'], once['proc']):6.3f}")
