#!/usr/bin/env python3
"""Stepping through a recorded day on a pseudo-terminal: from key to screen.

    bench/compare_replay.py [--build DIR] [--processes N] [--steps N]

A recording of 24 hours at 10-second intervals (8,640) of --processes
simulated processes (3,300: 30 busy all day, 30 more that come and go in the
afternoon, the rest idle) is made with `mirador --record` in a fresh
directory of /tmp, then replayed by `mirador --system FILE BY CPUBUSY CYCLE
10` on a pseudo-terminal of 24 x 80. A key's time runs from its write to the
pseudo-terminal to the last byte of the screen it brings (the end of the
footer that names the interval's place); nothing else is measured. Forward
is Space, backward Left (each a pass the screen does not show, then the
shown one), at the start, the middle and the end of the day; jumps are End,
Home and b with a time. Each line gives the median and the largest of its
keys, against the target of 50 ms.
"""

import argparse
import fcntl
import os
import select
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

TARGET_MS = 50.0
INTERVALS = 8640
SCREEN_END = b"\x1b[K\x1b[0m"  # after the footer's last character

DAY = """node \\BENCH
clock "2026-03-28 00:00:00" +01:00
break 86400
processes {idle} cpu=* pin=1000 name=$I program=\\BENCH.$SYSTEM.SYS.IDLE cputime=5
processes 30 cpu=* pin=100 name=$B program=\\BENCH.$SYSTEM.SYS.BUSY busy=7.5
processes 30 cpu=* pin=50000 name=$C program=\\BENCH.$SYSTEM.SYS.CHURN busy=1 from=43200 until=64800
"""


def record_day(mirador, directory, processes):
    system = os.path.join(directory, "day-node.sys")
    recording = os.path.join(directory, "day.sys")
    with open(system, "w") as out:
        out.write(DAY.format(idle=processes - 60))
    started = time.monotonic()
    # The file's Break ends the run: normally, or as the interrupt key does
    # where the OUT file is no terminal.
    done = subprocess.run([mirador, "--system", system, "--record", recording, "--out",
                           os.devnull, "BY", "CPUBUSY", "CYCLE", "10"])
    if done.returncode not in (0, -2) or not os.path.exists(recording):
        sys.exit(f"compare_replay: the recording was not made (status {done.returncode})")
    return recording, time.monotonic() - started


def place(interval):
    seconds = interval * 10 % 86400
    return (f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
            f"  {interval}/{INTERVALS}").encode()


class Replay:
    """The replay on a pseudo-terminal, read as it writes."""

    def __init__(self, mirador, recording):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
        env = dict(os.environ, TERM="xterm")
        self.process = subprocess.Popen(
            [mirador, "--system", recording, "BY", "CPUBUSY", "CYCLE", "10"],
            stdin=slave, stdout=slave, stderr=subprocess.DEVNULL, env=env,
            start_new_session=True,
            preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
        os.close(slave)
        self.master = master
        self.received = bytearray()

    def screen_of(self, interval, since, limit=60.0):
        """The moment the screen of interval is complete."""
        wanted = place(interval) + SCREEN_END
        deadline = time.monotonic() + limit
        while self.received.find(wanted, since) < 0:
            left = deadline - time.monotonic()
            if left <= 0:
                sys.exit(f"compare_replay: no screen for {wanted!r}")
            ready, _, _ = select.select([self.master], [], [], left)
            if ready:
                self.received += os.read(self.master, 1 << 20)
        return time.monotonic()

    def key(self, keys, interval):
        """Milliseconds from the key to the last byte of its screen."""
        since = len(self.received)
        started = time.monotonic()
        os.write(self.master, keys)
        return (self.screen_of(interval, since) - started) * 1000

    def end(self):
        os.write(self.master, b"q")
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.master)


def measure(mirador, processes=3300, steps=20):
    directory = tempfile.mkdtemp(prefix="mirador-replay-")
    try:
        recording, made = record_day(mirador, directory, processes)
        size = os.path.getsize(recording)
        replay = Replay(mirador, recording)
        try:
            replay.screen_of(1, 0)
            figures = {}
            figures["forward (Space), from 00:00"] = [
                replay.key(b" ", 1 + i) for i in range(1, steps + 1)]
            figures["backward (Left), near 00:00"] = [
                replay.key(b"\x1b[D", steps + 1 - i) for i in range(1, steps)]
            jumps = [replay.key(b"b12:00\r", 4321)]
            figures["backward (Left), from 12:00"] = [
                replay.key(b"\x1b[D", 4321 - i) for i in range(1, steps + 1)]
            figures["forward (Right), from 12:00"] = [
                replay.key(b"\x1b[C", 4321 - steps + i) for i in range(1, steps + 1)]
            jumps.append(replay.key(b"\x1b[F", INTERVALS))
            figures["backward (Left), from the end"] = [
                replay.key(b"\x1b[D", INTERVALS - i) for i in range(1, steps + 1)]
            jumps.append(replay.key(b"\x1b[H", 1))
            jumps.append(replay.key(b"b23:59:50\r", INTERVALS))
            jumps.append(replay.key(b"b03:10\r", 1141))
            figures["jumps (b 12:00, End, Home, b 23:59:50, b 03:10)"] = jumps
        finally:
            replay.end()
        return {"made_s": made, "bytes": size, "processes": processes, "figures": figures}
    finally:
        shutil.rmtree(directory, ignore_errors=True)


def report(result):
    print(f"  a day of {result['processes']} processes at 10 s: {INTERVALS} intervals,"
          f" {result['bytes'] / 1e6:.1f} MB, recorded in {result['made_s']:.1f} s")
    heading = "key to the screen's last byte, ms"
    print(f"  {heading:<52} {'median':>7} {'largest':>8}  target")
    for name, values in result["figures"].items():
        largest = max(values)
        print(f"  {name:<52} {statistics.median(values):7.1f} {largest:8.1f}"
              f"  {TARGET_MS:.0f} {'(met)' if largest <= TARGET_MS else '(NOT met)'}")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--processes", type=int, default=3300)
    parser.add_argument("--steps", type=int, default=20)
    args = parser.parse_args()
    mirador = os.path.join(os.path.abspath(args.build), "mirador")
    if not os.access(mirador, os.X_OK):
        sys.exit(f"compare_replay: {mirador} is missing; build the target mirador first")
    print("== stepping through a recorded day on a pseudo-terminal")
    report(measure(mirador, args.processes, args.steps))


if __name__ == "__main__":
    main()
