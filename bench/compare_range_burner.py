#!/usr/bin/env python3
"""A host recording with a burner in the middle: the range report against the burner's clock.

    bench/compare_range_burner.py [--build DIR] [--minutes M] [--burn B] [--interval S]

Records this machine with `mirador --record FILE --out /dev/null BY CPUBUSY
CYCLE S` (10) for M minutes (60). B minutes (10) into the middle of it a
burner (this script's child: a loop that asks its own CPU clock) runs for B
minutes and tells its CPU time and its life. The range report, `--from` a
minute before the burner began `--until` a minute after it ended, `--format
json BY CPUBUSY`, gives the burner's busy; the line printed compares it with
100 x its CPU time / its life. The target is 0.5 percentage points.
"""

import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


def burn(seconds, told):
    started = time.time()
    while time.time() - started < seconds:
        for _ in range(10000):
            pass
    os.write(told, json.dumps({"cpu": time.process_time(), "begun": started,
                               "ended": time.time()}).encode())
    os._exit(0)


def local(instant):
    return time.strftime("%Y-%m-%d %H:%M:%S", time.localtime(instant))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--minutes", type=float, default=60)
    parser.add_argument("--burn", type=float, default=10)
    parser.add_argument("--interval", type=int, default=10)
    options = parser.parse_args()
    directory = tempfile.mkdtemp(prefix="mirador-burner-")
    # A copy: a build during the hour does not change the recorder.
    mirador = os.path.join(directory, "mirador")
    shutil.copy(os.path.join(options.build, "mirador"), mirador)
    recording = os.path.join(directory, "host.sys")
    recorder = subprocess.Popen([mirador, "--record", recording, "--out", os.devnull, "BY",
                                 "CPUBUSY", "CYCLE", str(options.interval)])
    try:
        time.sleep((options.minutes - options.burn) * 30)
        read, write = os.pipe()
        burner = os.fork()
        if burner == 0:
            os.close(read)
            burn(options.burn * 60, write)
        os.close(write)
        told = json.loads(os.read(read, 4096).decode())
        os.waitpid(burner, 0)
        time.sleep((options.minutes - options.burn) * 30)
    finally:
        recorder.send_signal(signal.SIGTERM)
        recorder.wait()
    report = subprocess.run([mirador, "--system", recording, "--from", local(told["begun"] - 60),
                             "--until", local(told["ended"] + 60), "--format", "json", "BY",
                             "CPUBUSY"], capture_output=True, text=True)
    rows = [row for row in json.loads(report.stdout)["processes"] if row["pin"] == burner]
    if not rows:
        sys.exit(f"compare_range_burner: no row of the burner (PID {burner}): {report.stderr}")
    life = told["ended"] - told["begun"]
    own = 100 * told["cpu"] / life
    busy = rows[0]["busy"]
    print(f"recorded {options.minutes:g} min at {options.interval} s, burner {life:.1f} s: "
          f"range report {busy:.2f} %, its own clock {own:.2f} %, "
          f"{abs(busy - own):.2f} points apart (target 0.5)")
    shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    main()
