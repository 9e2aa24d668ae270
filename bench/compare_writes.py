"""How a listing reaches a pipe against /dev/null (bench/compare; --skip-writes leaves it out).

On a simulated system of 3,200 processes (the same rows every run, whatever
else the machine runs meanwhile), then at the machine's own process count and
with --extra idle processes more, for the text listing (`mirador`) and the
JSON one (`mirador --format json`):

writes  the write(2) calls of one run and the bytes they carried, counted by
        `strace -f -c -e trace=write` (left out where strace is missing),
        to a pipe whose reader drains it and to /dev/null;
cpu     processor time (user + system, wait4 of bench/measure's child),
        median of the rounds, to the pipe and to /dev/null, and their ratio:
        what handing the rows to a reader costs beyond making them.

With --writes-baseline DIR the same figures of another build (the one before
a change) are printed beside them, measured in the same run.
"""

import os
import shutil
import subprocess
import tempfile
import threading

GOAL_RATIO = 1.05  # a listing to a pipe against the same to /dev/null


class DrainedFifo:
    """A FIFO whose reader takes everything, as `mirador | cat >/dev/null`."""

    def __init__(self, directory):
        self.path = os.path.join(tempfile.mkdtemp(dir=directory), "pipe")
        os.mkfifo(self.path)
        self.bytes = 0
        self.stop = False
        self.thread = threading.Thread(target=self._drain, daemon=True)
        self.thread.start()

    def _drain(self):
        while not self.stop:
            with open(self.path, "rb", buffering=0) as reader:
                while True:
                    chunk = reader.read(65536)
                    if not chunk:
                        break
                    self.bytes += len(chunk)

    def end(self):
        self.stop = True
        try:  # wakes the reader that waits for the next writer
            with open(self.path, "wb"):
                pass
        except OSError:
            pass
        self.thread.join(timeout=5)


def write_calls(command, out_path):
    """write(2) calls of one run and the bytes it wrote, or None without strace."""
    strace = shutil.which("strace")
    if strace is None:
        return None
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as counts, \
            open(out_path, "ab") as out:
        subprocess.run([strace, "-f", "-qq", "-c", "-e", "trace=write", "-o", counts.name]
                       + command, stdout=out, stderr=subprocess.DEVNULL, check=True)
        for line in counts.read().splitlines():
            fields = line.split()
            if fields and fields[-1] == "write":
                return int(fields[3])
    return 0


def output_bytes(command):
    return len(subprocess.run(command, capture_output=True, check=True).stdout)


def cost(launcher, out, command):
    """Processor microseconds of one run with standard output to out."""
    fields = subprocess.run([launcher, out] + command, check=True, capture_output=True,
                            text=True).stdout.split()
    if int(fields[2]) != 0:
        raise RuntimeError(f"{' '.join(command)} ended with status {fields[2]}")
    return int(fields[0])


SIMULATED = ("node \\WRITES\nprocesses 3200 cpu=* pin=1 name=$P"
             " program=\\WRITES.$DATA1.APPLS.SERVERPROG busy=1\n")


def figures(tools, launcher, mirador, rounds, directory, options=()):
    fifo = DrainedFifo(directory)
    try:
        result = {}
        for name, words in (("text", []), ("json", ["--format", "json"])):
            command = [mirador] + list(options) + words
            cpu = {"pipe": [], "/dev/null": []}
            for _ in range(rounds):
                for target, path in (("pipe", fifo.path), ("/dev/null", "/dev/null")):
                    cpu[target].append(cost(launcher, path, command) / 1000.0)
            result[name] = {
                "bytes": output_bytes(command),
                "writes pipe": write_calls(command, fifo.path),
                "writes null": write_calls(command, "/dev/null"),
                "cpu pipe": tools.median(cpu["pipe"]),
                "cpu null": tools.median(cpu["/dev/null"]),
            }
        return result
    finally:
        fifo.end()


def print_figures(tools, label, result, goal=True):
    for name, f in result.items():
        pipe, null = f["writes pipe"], f["writes null"]
        per_write = f"{f['bytes'] / pipe:7.0f} B a write" if pipe else "   (no strace)"
        writes = f"{pipe:6d} writes to the pipe, {null:6d} to /dev/null," if pipe is not None \
            else "  writes not counted (no strace),"
        r = tools.ratio(f["cpu pipe"], f["cpu null"])
        target = f" (goal {GOAL_RATIO}: {tools.verdict(r, GOAL_RATIO)})" if goal else ""
        print(f"    {label:<9} {name:<4} {f['bytes']:9d} B: {writes} {per_write}; "
              f"cpu {f['cpu pipe']:7.2f} ms to the pipe, {f['cpu null']:7.2f} to /dev/null,"
              f" ratio {r:5.3f}{target}")


def report(tools, build, baseline, extras, rounds):
    directory = tempfile.mkdtemp(prefix="mirador-writes-")
    try:
        system = os.path.join(directory, "writes.sys")
        with open(system, "w") as file:
            file.write(SIMULATED)
        print("\n== listing to a pipe and to /dev/null, a simulated system of 3200 processes")
        builds = [("mirador", build.mirador)]
        if baseline:
            builds.append(("baseline", os.path.join(baseline, "mirador")))
        for label, mirador in builds:
            # No reads of /proc: the output's share is all there is.
            print_figures(tools, label, figures(tools, build.measure, mirador, 3 * rounds,
                                                directory, ("--system", system)), goal=False)
        for extra in extras:
            idle = tools.IdleProcesses(build.idle, extra) if extra else None
            try:
                print(f"\n== listing to a pipe and to /dev/null, {tools.process_count()} processes")
                print_figures(tools, "mirador",
                              figures(tools, build.measure, build.mirador, rounds, directory))
                if baseline:
                    print_figures(tools, "baseline",
                                  figures(tools, build.measure, os.path.join(baseline, "mirador"),
                                          rounds, directory))
            finally:
                if idle:
                    idle.end()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
