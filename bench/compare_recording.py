"""The flight recorder's figures (bench/compare --skip-recording leaves them out).

bytes per interval   a recorded cycle of this machine (`--record FILE --out /dev/null
                     by cpubusy cycle N`), at its own process count and with 3000 idle
                     processes more, beside Debian's `atop -w` over the same intervals at
                     the same time (where atop is installed): the blocks after the first
                     snapshot, each interval's share, and the same times 1.5 (the steady
                     state: a snapshot is written again when the blocks after the last one
                     hold twice its bytes, so a third of a long recording is snapshots)
                     The same for the .zst form (`--record FILE.sys.zst`), recorded at the
                     same time.
added processor      the processor time of the same cycle with and without --record (text
                     and .zst), run side by side over the same intervals (JSON to /dev/null),
                     and atop's over the same time, for information
first screen         the wall time of `mirador --system REC --from TIME --format json by
                     cpubusy` (one recorded interval) at several times of a 24-hour
                     recording of 3,300 processes at 10 seconds, made on the simulated
                     system (30 of them busy, 300 that come and go every hour), and of the
                     same day with 9,000 processes
memory               the recorder's peak resident size after 100 intervals and after 8,640
                     (the same simulated day), which stays flat

Targets: without churn, text at most a quarter and .zst at most a twentieth of atop's bytes
per sample (with churn, a half and a tenth: bench/compare_recording.py measures the machine as
it is); at most 2 KB an interval where 30 processes or fewer used a processor (the simulated
day); at most +3 % of a cycle's processor time, text and .zst; a first screen within 100 ms.
"""

import os
import shutil
import subprocess
import tempfile
import time

OF_ATOP = {"text": 0.25, "zst": 0.05}
QUIET_BYTES = 2048
ADDED_CPU = 1.03
FIRST_SCREEN_MS = 100.0
STEADY = 1.5


def blocks_after_snapshot(path):
    """Bytes of the blocks after the first snapshot, and their count."""
    with open(path, "rb") as f:
        data = f.read()
    first_pass = data.find(b"\npass ")
    if first_pass < 0:
        return 0, 0
    return len(data) - first_pass - 1, data.count(b"\nend ") - 1


def first_frame_bytes(path):
    """The bytes of a zstd file's first frame (the header and the first snapshot)."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 6 or data[:4] != b"\x28\xb5\x2f\xfd":
        return len(data)
    descriptor = data[4]
    content_size_bytes = (0, 2, 4, 8)[descriptor >> 6]
    single_segment = (descriptor >> 5) & 1
    if single_segment and content_size_bytes == 0:
        content_size_bytes = 1
    at = 5 + (0 if single_segment else 1) + (0, 1, 2, 4)[descriptor & 3] + content_size_bytes
    while at + 3 <= len(data):
        header = data[at] | data[at + 1] << 8 | data[at + 2] << 16
        kind, size = (header >> 1) & 3, header >> 3
        at += 3 + (1 if kind == 1 else size)  # an RLE block holds one byte
        if header & 1:
            break
    return at + (4 if (descriptor >> 2) & 1 else 0)


def simulated_day(folder, day_seconds):
    """A system file of 3,300 processes, 30 busy, some that come and go."""
    lines = ["node \\DAY", 'clock "2026-12-24 00:00:00" +01:00', f"break {day_seconds + 5}",
             "processes 2970 cpu=* pin=100 name=$IDLE program=\\DAY.$SYSTEM.SYS.IDLE cputime=12"]
    for k in range(30):
        lines.append(f"process cpu={k % 16} pin={k + 10} name=$BUSY{k} busy={(k * 7) % 90 + 1}.25 "
                     f"cputime={k * 3}")
    # 300 processes that live an hour each, a new set every hour.
    for hour in range(0, day_seconds // 3600):
        lines.append(f"processes 300 cpu=* pin={1000 + hour * 20} name=$H{hour}_ cputime=1 "
                     f"from={hour * 3600 + 1} until={hour * 3600 + 3599}")
    path = os.path.join(folder, "day.sys")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def record_simulated(tools, build, system, recording):
    """Records the simulated day; returns the recorder's peak resident KB."""
    command = [build.mirador, "--system", system, "--record", recording, "--format", "json",
               "--out", "/dev/null", "by", "cpubusy", "cycle", "10"]
    out = subprocess.run([build.measure, "/dev/null"] + command, capture_output=True,
                         text=True).stdout.split()
    return int(out[1])


def first_screen_ms(build, recording, times, rounds=5):
    worst = 0.0
    for when in times:
        best = None
        for _ in range(rounds):
            start = time.perf_counter()
            subprocess.run([build.mirador, "--system", recording, "--from", when, "--format",
                            "json", "by", "cpubusy"], check=True, stdout=subprocess.DEVNULL)
            took = (time.perf_counter() - start) * 1000.0
            best = took if best is None else min(best, took)
        worst = max(worst, best)
    return worst


def host_cycle(tools, build, folder, seconds, intervals, atop):
    """Bytes per interval of mirador (text and .zst) and atop, and the processor time with and
    without --record, over the same intervals."""
    paths = {"text": os.path.join(folder, "host.sys"), "zst": os.path.join(folder, "host.sys.zst")}
    raw = os.path.join(folder, "atop.raw")
    for path in list(paths.values()) + [raw]:
        try:
            os.unlink(path)
        except FileNotFoundError:
            pass
    cycle = ["--format", "json", "--out", "/dev/null", "by", "cpubusy", "cycle", str(seconds)]
    runs = {
        "recorded": subprocess.Popen([build.mirador, "--record", paths["text"]] + cycle),
        "recorded zst": subprocess.Popen([build.mirador, "--record", paths["zst"]] + cycle),
        "plain": subprocess.Popen([build.mirador] + cycle),
    }
    atop_run = None
    if atop:
        atop_run = subprocess.Popen([atop, "-w", raw, str(seconds), str(intervals + 1)],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds * (intervals + 0.5))
    cpu = {}
    for name, run in runs.items():
        run.terminate()
        _, _, usage = os.wait4(run.pid, 0)
        cpu[name] = (usage.ru_utime + usage.ru_stime) * 1000.0
    atop_bytes = None
    if atop_run:
        _, _, usage = os.wait4(atop_run.pid, 0)
        cpu["atop"] = (usage.ru_utime + usage.ru_stime) * 1000.0
        atop_bytes = os.path.getsize(raw)
    blocks, count = blocks_after_snapshot(paths["text"])
    # The .zst file's blocks after its first frame (the header and the first snapshot).
    text_size = os.path.getsize(paths["text"])
    zst_blocks = 0
    if os.path.exists(paths["zst"]):
        zst_blocks = os.path.getsize(paths["zst"]) - first_frame_bytes(paths["zst"])
    return {
        "per interval": blocks / count if count else 0.0,
        "zst per interval": zst_blocks / count if count else 0.0,
        "intervals": count,
        "snapshot": text_size - blocks,
        "cpu": cpu,
        "atop per sample": atop_bytes / (intervals + 1) if atop_bytes else None,
    }


def report(tools, build, extra, seconds=5, intervals=4):
    print("\n== the flight recorder")
    folder = tempfile.mkdtemp(prefix="mirador-bench-recording-")
    atop = shutil.which("atop")
    try:
        for count in sorted({0, extra}):
            idle = tools.IdleProcesses(build.idle, count) if count else None
            try:
                processes = tools.process_count()
                figures = host_cycle(tools, build, folder, seconds, intervals, atop)
            finally:
                if idle:
                    idle.end()
            print(f"\n  -- {processes} processes" +
                  (f" ({count} idle ones started here)" if count else " (this machine's own)") +
                  f", a {seconds}-second cycle, {figures['intervals']} intervals")
            steady = figures["per interval"] * STEADY
            print(f"    snapshot                      {figures['snapshot'] / 1024:9.1f} KB")
            print(f"    blocks per interval           {figures['per interval'] / 1024:9.2f} KB"
                  f"   steady state (x{STEADY}): {steady / 1024:.2f} KB")
            zst_steady = figures["zst per interval"] * STEADY
            print(f"    .zst blocks per interval      {figures['zst per interval'] / 1024:9.2f} KB"
                  f"   steady state (x{STEADY}): {zst_steady / 1024:.2f} KB")
            if figures["atop per sample"]:
                atop_sample = figures["atop per sample"]
                print(f"    atop -w per sample            {atop_sample / 1024:9.2f} KB")
                for form, bytes_per in (("text", steady), ("zst", zst_steady)):
                    share = bytes_per / atop_sample
                    print(f"    {form + ' / atop':<29} {share:9.3f}   target <= {OF_ATOP[form]}: "
                          f"{tools.verdict(share, OF_ATOP[form])}")
            else:
                print("    atop -w: not installed (apt-get install atop, only to measure)")
            plain = figures["cpu"]["plain"]
            for name in ("recorded", "recorded zst"):
                added = tools.ratio(figures["cpu"][name], plain)
                print(f"    processor, {name + ' / plain':<18} {added:9.3f}   target <= {ADDED_CPU}: "
                      f"{tools.verdict(added, ADDED_CPU)}"
                      f"   ({figures['cpu'][name]:.0f} ms against {plain:.0f} ms)")
            if "atop" in figures["cpu"]:
                print(f"    atop -w's processor time      {figures['cpu']['atop']:9.0f} ms (information)")

        day = 86400
        system = simulated_day(folder, day)
        short = os.path.join(folder, "short.sys")
        with open(system) as f:
            text = f.read().replace(f"break {day + 5}", "break 1005")
        short_system = os.path.join(folder, "short-day.sys")
        with open(short_system, "w") as f:
            f.write(text)
        rss_short = record_simulated(tools, build, short_system, short)
        recording = os.path.join(folder, "day-rec.sys")
        rss_day = record_simulated(tools, build, system, recording)
        blocks, count = blocks_after_snapshot(recording)
        size = os.path.getsize(recording)
        print(f"\n  -- a simulated day: 3,300 processes (30 busy, 300 an hour that come and go),"
              f" 10-second cycle, {count + 1} passes")
        print(f"    file                          {size / 1048576:9.2f} MB,"
              f" {size / (count + 1) / 1024:.2f} KB a pass, snapshots included")
        per = size / (count + 1)
        print(f"    per interval, all included    {per:9.0f} B    target <= {QUIET_BYTES}: "
              f"{tools.verdict(per, QUIET_BYTES)}")
        worst = first_screen_ms(build, recording, ["00:00:30", "03:10", "11:59:55", "17:00",
                                                    "2026-12-24 23:58:00"])
        print(f"    first screen at --from        {worst:9.1f} ms (the slowest of five times,"
              f" best of 5 each)   target <= {FIRST_SCREEN_MS:.0f}: "
              f"{tools.verdict(worst, FIRST_SCREEN_MS)}")
        print(f"    recorder's peak memory        {rss_short / 1024:9.1f} MB after 100 intervals,"
              f" {rss_day / 1024:.1f} MB after {count}")

        # The same day at 9,000 processes: the first screen after the snapshot that a pass
        # builds on, at its farthest.
        with open(system) as f:
            text = f.read().replace("processes 2970 ", "processes 8670 ")
        big_system = os.path.join(folder, "day-9000.sys")
        with open(big_system, "w") as f:
            f.write(text)
        big = os.path.join(folder, "day-9000-rec.sys")
        record_simulated(tools, build, big_system, big)
        worst = first_screen_ms(build, big, ["00:00:30", "03:10", "11:59:55", "17:00",
                                             "2026-12-24 23:58:00"])
        print(f"\n  -- the same day at 9,000 processes: {os.path.getsize(big) / 1048576:.2f} MB")
        print(f"    first screen at --from        {worst:9.1f} ms (the slowest of five times,"
              f" best of 5 each)   target <= {FIRST_SCREEN_MS:.0f}: "
              f"{tools.verdict(worst, FIRST_SCREEN_MS)}")
    finally:
        shutil.rmtree(folder, ignore_errors=True)
