#!/usr/bin/python3
"""The HTML page of a recorded day, beside the replay it is drawn from.

Usage: bench/compare_html.py build/mirador [PROCESSES]

Records a simulated day (PROCESSES, 3300 by default, at 10 s: 8,640
intervals, about a tenth of the processes busy, a few that come and go),
then times, in one run and interleaved, the page of the whole day
(--format html, cycle 10 and cycle 60) and the same replay as JSON lines to
/dev/null, and prints the page's size, its time and peak memory, and the
ratio of its time to the replay's.
"""
import os
import resource
import subprocess
import sys
import tempfile
import time


def day(processes):
    idle = processes * 9 // 10
    busy = processes - idle - 4
    return f"""node \\BENCH
processors 8
clock "2027-01-02 00:00:00" +01:00
break 86400
processes {idle} cpu=* pin=100 name=$IDLE busy=0 cgroup=/system.slice/idle.service
processes {busy} cpu=* pin=100000 name=$LOW busy=0.7 cgroup=/system.slice/low.service
process cpu=0 pin=10 name=$WEB busy=40 cgroup=/system.slice/nginx.service
process cpu=1 pin=11 name=$DB busy=25 from=7200 until=28800 cgroup=/system.slice/postgres.service
process cpu=2 pin=12 name=$BATCH busy=190 from=3600 until=5400 cgroup=/user.slice
process cpu=3 pin=13 name=$NIGHT busy=80 from=72000 until=79200 cgroup=/user.slice
"""


def timed(words):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    subprocess.run(words, check=True, stdout=subprocess.DEVNULL)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime + after.ru_stime) - (before.ru_utime + before.ru_stime)
    return cpu, time.monotonic() - start, after.ru_maxrss


def main():
    mirador = os.path.abspath(sys.argv[1])
    processes = int(sys.argv[2]) if len(sys.argv) > 2 else 3300
    with tempfile.TemporaryDirectory() as folder:
        system = os.path.join(folder, "day.sys")
        with open(system, "w") as f:
            f.write(day(processes))
        rec = os.path.join(folder, "day.rec")
        subprocess.run([mirador, "--system", system, "--record", rec, "--out", os.devnull,
                        "by", "cpubusy", "cycle", "10"], check=True)
        page = os.path.join(folder, "day.html")
        print(f"a day of {processes} processes at 10 s; the recording: "
              f"{os.path.getsize(rec) / 1e6:.1f} MB")
        for cycle in ("10", "60"):
            html = json = None
            for _ in range(3):
                h = timed([mirador, "--system", rec, "--format", "html", "--out", page,
                           "by", "cpubusy", "cycle", cycle])
                j = timed([mirador, "--system", rec, "--format", "json", "--out", os.devnull,
                           "by", "cpubusy", "cycle", cycle])
                html = h if html is None or h[0] < html[0] else html
                json = j if json is None or j[0] < json[0] else json
            print(f"cycle {cycle:>2}: page {os.path.getsize(page) / 1e6:.2f} MB "
                  f"(goal: at most 2 MB) in {html[0]:.2f} s of CPU (goal: at most 5 s); "
                  f"the replay as JSON {json[0]:.2f} s; page/replay {html[0] / json[0]:.2f}")


if __name__ == "__main__":
    main()
