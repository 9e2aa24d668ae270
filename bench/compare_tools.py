"""What the parts of bench/compare share: the programs it compares with, the
figures of a process read from outside, medians and ratios, one run
measured by bench/measure, a program on a pseudo-terminal of its own, and
idle processes started and ended. bench/compare takes them in, and the
compare_*.py modules reach them through it (tools.X).
"""

import fcntl
import os
import select
import signal
import statistics
import struct
import subprocess
import termios
import time

PS = ["/usr/bin/ps", "-e", "-o", "pid,psr,pri,ni,lstart,time,comm,args"]
TOP_ONCE = ["/usr/bin/top", "-b", "-n", "1", "-w", "512"]
TOP_CYCLE = ["/usr/bin/top", "-d", "1"]
ROWS, COLUMNS = 24, 80
TERMINAL_ENV = dict(os.environ, TERM="xterm", LC_ALL="C")


def cpu_clock_ns(pid):
    """The CPU clock of a whole process, read from outside."""
    clock_sched = 2
    return time.clock_gettime_ns(((~pid) << 3) | clock_sched)


def peak_rss_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def process_count():
    return sum(1 for name in os.listdir("/proc") if name.isdigit())


def median(values):
    return statistics.median(values) if values else float("nan")


def ratio(a, b):
    return a / b if b else float("nan")


def verdict(value, limit):
    return "met" if value <= limit else "MISSED"


def measure(launcher, command):
    """Processor microseconds and peak resident kilobytes of one run."""
    out = subprocess.run([launcher, "/dev/null"] + command, check=True,
                         capture_output=True, text=True).stdout.split()
    micros, rss, status = int(out[0]), int(out[1]), int(out[2])
    if status != 0:
        raise RuntimeError(f"{' '.join(command)} ended with status {status}")
    return micros, rss


class TerminalRun:
    """A program on a pseudo-terminal of its own; marks its screens."""

    def __init__(self, command, marker):
        self.marker = marker
        self.received = b""
        self.screens = 0
        self.first = None  # (screens, cpu ns) when the first screen was complete
        self.last = None
        self.pid, self.master = os.forkpty()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLUMNS, 0, 0))
                os.execve(command[0], command, TERMINAL_ENV)
            finally:
                os._exit(127)

    def take(self):
        try:
            chunk = os.read(self.master, 65536)
        except OSError:
            chunk = b""
        if not chunk:
            return False
        self.received += chunk
        screens = self.received.count(self.marker)
        if screens != self.screens:
            self.screens = screens
            mark = (screens, cpu_clock_ns(self.pid))
            if self.first is None:
                self.first = mark
            self.last = mark
        return True

    def per_screen_ms(self):
        if self.first is None or self.last is None or self.last[0] <= self.first[0]:
            return float("nan")
        return (self.last[1] - self.first[1]) / (self.last[0] - self.first[0]) / 1e6

    def end(self, keys):
        os.write(self.master, keys)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.master], [], [], 0.1)
            if ready and not self.take():
                break
            done, _ = os.waitpid(self.pid, os.WNOHANG)
            if done:
                self.pid = 0
                break
        if self.pid:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.master)


class IdleProcesses:
    def __init__(self, helper, count):
        self.helper = subprocess.Popen([helper, str(count)], stdout=subprocess.PIPE, text=True)
        self.pids = []
        for line in self.helper.stdout:
            if line.strip() == "ready":
                break
            self.pids.append(int(line))
        time.sleep(0.5)  # let them all reach their sleep

    def end(self):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.helper.wait()
