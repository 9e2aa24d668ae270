"""Busy figures of known children (bench/compare; --skip-busy and --skip-load
leave them out).

Children that burn 100 % and about 50 % of one processor, by their own CPU
clock, are measured by `mirador BY CPUBUSY` and by `top -b -d 5 -n 2` at
the same time; each figure is set against the child's CPU clock over the
interval that program measured, marked by its output. Under load, one
burner a processor at the lowest priority (Burners) keeps every processor
otherwise busy.
"""

import os
import select
import signal
import subprocess
import time


def report(tools, build, rounds):
    """The figures of rounds rounds, one row a child and a round."""
    report_busy(tools, [busy_round(tools, build) for _ in range(rounds)])


def burn(share):
    """A child's life: share of one processor by its own CPU clock, in turns
    of 10 ms; prints its whole-life share when it is ended."""
    started_wall, started_cpu = time.monotonic(), time.process_time()

    def finish(*_):
        life = (time.process_time() - started_cpu) / (time.monotonic() - started_wall)
        os.write(1, f"{100 * life:.3f}\n".encode())
        os._exit(0)

    signal.signal(signal.SIGTERM, finish)
    try:
        # Above other work where this user may, so that the child's share
        # is the same over any few seconds and each program's interval,
        # however it is placed, sees it.
        os.nice(-10)
    except OSError:
        pass
    if share >= 1.0:
        while True:
            pass
    period = 0.010
    turn = time.monotonic()
    while True:
        cpu_at_turn = time.process_time()
        while time.process_time() - cpu_at_turn < share * period:
            pass
        turn += period
        pause = turn - time.monotonic()
        if pause > 0:
            time.sleep(pause)
        else:
            turn = time.monotonic()


def start_child(share):
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        os.dup2(write_end, 1)
        burn(share)
    os.close(write_end)
    return pid, read_end


def end_child(pid, read_end):
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    text = os.read(read_end, 100).decode().strip()
    os.close(read_end)
    return float(text) if text else float("nan")


def mirador_busy(report, pid):
    field = f",{pid}"
    for line in report.splitlines():
        if line[3:3 + len(field)] == field and not line[3 + len(field)].isdigit():
            return float(line[46:53])  # % CPU in the host's columns
    return float("nan")


def top_busy(report, pid):
    """%CPU of pid in top's last frame."""
    frames = report.split("top - ")
    lines = frames[-1].splitlines() if frames else []
    column = None
    for line in lines:
        words = line.split()
        if "%CPU" in words and "PID" in words:
            column = words.index("%CPU")
        elif column is not None and words and words[0] == str(pid):
            return float(words[column])
    return float("nan")


class Clocks:
    """The children's CPU clocks at marked instants of a program's output."""

    def __init__(self, tools, pids):
        self.clock = tools.cpu_clock_ns
        self.pids = pids
        self.marks = []

    def mark(self):
        self.marks.append((time.monotonic_ns(), {pid: self.clock(pid) for pid in self.pids}))

    def share(self, pid, first, last):
        if len(self.marks) <= max(first, last):
            return float("nan")  # the program wrote its output at once
        (t0, c0), (t1, c1) = self.marks[first], self.marks[last]
        return 100.0 * (c1[pid] - c0[pid]) / (t1 - t0)


def busy_round(tools, build):
    """mirador BY CPUBUSY and top -b -d 5 -n 2 at the same time. Each one's
    interval is marked by its output: mirador's from its "Collecting data"
    line to its report, top's from its first frame to its second; the
    children's own clocks are read at those marks."""
    children = {name: start_child(share) for name, share in (("100 %", 1.0), ("50 %", 0.5))}
    time.sleep(0.5)
    pids = [pid for pid, _ in children.values()]
    programs = {
        "top": subprocess.Popen(["/usr/bin/top", "-b", "-d", "5", "-n", "2", "-w", "512",
                                 "-p", ",".join(map(str, pids))],
                                stdout=subprocess.PIPE, env=tools.TERMINAL_ENV),
        "mirador": subprocess.Popen([build.mirador, "BY", "CPUBUSY"], stdout=subprocess.PIPE),
    }
    collecting = b"Collecting data for 5 seconds; stay tuned!\n"

    def marks_due(name, text):
        """How many marks the output so far calls for."""
        if name == "top":
            return min(text.count(b"top - "), 2)
        at = text.find(collecting)
        return 0 if at < 0 else 1 if len(text) == at + len(collecting) else 2

    text = {name: b"" for name in programs}
    clocks = {name: Clocks(tools, pids) for name in programs}
    reading = {program.stdout.fileno(): name for name, program in programs.items()}
    while reading:
        ready, _, _ = select.select(list(reading), [], [])
        for fd in ready:
            name = reading[fd]
            chunk = os.read(fd, 65536)
            if not chunk:
                programs[name].wait()
                del reading[fd]
                continue
            text[name] += chunk
            while len(clocks[name].marks) < marks_due(name, text[name]):
                clocks[name].mark()
    rows = []
    for name, (pid, read_end) in children.items():
        life = end_child(pid, read_end)
        rows.append((name,
                     clocks["mirador"].share(pid, 0, 1), mirador_busy(text["mirador"].decode(), pid),
                     clocks["top"].share(pid, 0, 1), top_busy(text["top"].decode(), pid),
                     life))
    return rows


class Burners:
    """One burner a processor at the lowest priority, ended by their PIDs."""

    def __init__(self, count):
        self.pids = []
        for _ in range(count):
            pid = os.fork()
            if pid == 0:
                try:  # ends with this script, whatever ends it
                    import ctypes
                    ctypes.CDLL(None).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
                except OSError:
                    pass
                os.nice(19)
                while True:
                    pass
            self.pids.append(pid)
        time.sleep(0.5)

    def end(self):
        for pid in self.pids:
            os.kill(pid, signal.SIGKILL)
            os.waitpid(pid, 0)


def report_busy(tools, rounds):
    print("  busy figures (percent of one processor; 'own' = the child's CPU clock over the")
    print("  interval that each program measured, marked by its output):")
    print("    child     own   mirador   error |    own     top   error | own life")
    errors = {"mirador": [], "top": []}
    for rows in rounds:
        for name, own_m, mirador, own_t, top, life in rows:
            errors["mirador"].append(abs(mirador - own_m))
            errors["top"].append(abs(top - own_t))
            print(f"    {name:<6} {own_m:7.2f} {mirador:8.2f} {abs(mirador - own_m):7.2f} |"
                  f" {own_t:7.2f} {top:6.1f} {abs(top - own_t):7.2f} | {life:7.2f}")
    print(f"    median error: mirador {tools.median(errors['mirador']):.2f} pp,"
          f" top {tools.median(errors['top']):.2f} pp; largest: mirador {max(errors['mirador']):.2f} pp,"
          f" top {max(errors['top']):.2f} pp")

