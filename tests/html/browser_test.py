#!/usr/bin/python3
"""The page of --format html opened in a real browser: Chromium, headless.

Run as: browser_test.py MIRADOR_BINARY [--save-png PATH]
The browser is chromium-headless-shell or chromium on PATH, or the one that
MIRADOR_CHROMIUM names. Without one the test is skipped (status 77, the
reason on standard output). --save-png keeps the picture of the simulated
day's first chart (the one in docs/).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_check  # noqa: E402
import png  # noqa: E402

MIRADOR = ""
SAVE_PNG = None

DAY = """node \\NIGHT
processors 4
clock "2027-01-02 00:00:00" +01:00
break 86400
process cpu=0 pin=10 name=$WEB program=\\NIGHT.$SYSTEM.WEB busy=30 cgroup=/system.slice/nginx.service
process cpu=1 pin=11 name=$BACKUP program=\\NIGHT.$SYSTEM.BACKUP busy=80 from=7200 until=14400 cgroup=/system.slice/backup.service
process cpu=2 pin=12 name=$REPORT program=\\NIGHT.$SYSTEM.REPORT busy=150 from=46800 until=50400 cgroup=/user.slice
process cpu=3 pin=13 name=$CRON busy=5 from=64800 until=68400 cgroup=/system.slice/cron.service
processes 30 cpu=* pin=100 name=$P busy=1 cgroup=/system.slice/misc.service
"""


def browser():
    named = os.environ.get("MIRADOR_CHROMIUM")
    if named:
        return named
    for name in ("chromium-headless-shell", "chromium"):
        found = shutil.which(name)
        if found:
            return found
    return None


def open_page(page, *how):
    profile = tempfile.mkdtemp()
    flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
             "--disable-background-networking", "--disable-component-update", "--disable-sync",
             "--force-device-scale-factor=1", "--hide-scrollbars", f"--user-data-dir={profile}"]
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        flags.append("--no-sandbox")  # Chromium will not start as root without it
    try:
        done = subprocess.run([BROWSER, *flags, *how, "file://" + page], capture_output=True,
                              timeout=120)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    if done.returncode != 0:
        raise AssertionError(f"the browser failed: {done.stderr.decode(errors='replace')[-800:]}")
    return done.stdout


def mirador(*words):
    done = subprocess.run([MIRADOR, *words], capture_output=True)
    if done.returncode != 0:
        raise AssertionError(f"mirador {' '.join(words)}: {done.stderr.decode(errors='replace')}")


def outline_area(d):
    """The area and the length of the outline of a path of M, H, V and Z."""
    area = perimeter = 0.0
    for piece in d.split("M")[1:]:
        points, x, y = [], None, None
        token, command = "", "M"
        for c in piece + "Z":
            if c in "HVZ" or (c == " " and command == "M" and x is None):
                value = float(token) if token else None
                if command == "M":
                    if x is None:
                        x = value
                    else:
                        y = value
                        points.append((x, y))
                elif command == "H":
                    x = value
                    points.append((x, y))
                elif command == "V":
                    y = value
                    points.append((x, y))
                token, command = "", c
            else:
                token += c
        for (x1, y1), (x2, y2) in zip(points, points[1:] + points[:1]):
            area += x1 * y2 - x2 * y1
            perimeter += abs(x2 - x1) + abs(y2 - y1)
    return abs(area) / 2, perimeter


def colour_of(css):
    return tuple(int(css[i:i + 2], 16) for i in (1, 3, 5))


class SimulatedDay(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        system = os.path.join(cls.dir, "day.sys")
        with open(system, "w") as f:
            f.write(DAY)
        cls.rec = os.path.join(cls.dir, "rec.sys")
        mirador("--system", system, "--record", cls.rec, "--out", os.devnull,
                "by", "cpubusy", "cycle", "60")
        cls.page = os.path.join(cls.dir, "night.html")
        mirador("--system", cls.rec, "--format", "html", "--top", "4", "--out", cls.page,
                "by", "cpubusy", "cycle", "60")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_the_dom_holds_the_bands_asked_for_with_their_figures(self):
        dom = page_check.check(open_page(self.page, "--dump-dom"))
        chart = next(c for c in dom.charts if c["id"] == "by-process")
        titles = [b["title"].split(" on ")[0] for b in chart["bands"]]
        self.assertEqual(titles, ["$WEB (10)", "$BACKUP (11)", "$REPORT (12)", "$P1 (100)",
                                  "All other processes"])
        columns = {c["end"]: c["busy"] for c in chart["columns"]}
        self.assertEqual(len(columns), 1440)
        self.assertEqual(columns["03:00:00"]["$BACKUP (11)"], "80.00")
        self.assertEqual(columns["03:00:00"]["$WEB (10)"], "30.00")
        self.assertEqual(columns["13:30:00"]["$REPORT (12)"], "150.00")
        self.assertNotIn("$REPORT (12)", columns["20:00:00"])
        self.assertEqual(columns["20:00:00"]["others"], "29.00")  # 29 of the $P at 1 %

    def test_the_busiest_band_covers_the_area_its_figures_give(self):
        shot = os.path.join(self.dir, "night.png")
        open_page(self.page, f"--screenshot={shot}", "--window-size=1200,1500")
        pixels = png.read(shot)
        self.assertGreater(len({p for row in pixels[::8] for p in row[::8]}), 8,
                           "the picture is blank")
        dom = page_check.check(open_page(self.page, "--dump-dom"))
        expected = perimeter = 0.0
        for chart in dom.charts:  # band 0 of both charts has the first colour
            band = chart["bands"][0]
            area, length = outline_area(band["d"])
            expected += area
            perimeter += length
        colour = colour_of(chart["bands"][0]["fill"])
        counted = sum(row.count(colour) for row in pixels)
        self.assertLessEqual(abs(counted - expected), perimeter,
                             f"{counted} pixels of the colour, {expected:.0f} from the outlines")
        if SAVE_PNG:
            open_page(self.page, f"--screenshot={SAVE_PNG}", "--window-size=1140,512")


class HostRecording(unittest.TestCase):
    def test_a_recording_of_this_machine_opens(self):
        folder = tempfile.mkdtemp()
        try:
            rec = os.path.join(folder, "host.sys")
            recorder = subprocess.Popen([MIRADOR, "--record", rec, "--out", os.devnull,
                                         "by", "cpubusy", "cycle", "1"])
            burner = subprocess.Popen([sys.executable, "-c", "while True: pass"])
            time.sleep(6)
            burner.kill()
            burner.wait()
            recorder.send_signal(signal.SIGTERM)
            self.assertIn(recorder.wait(timeout=30), (0, -signal.SIGTERM))
            page = os.path.join(folder, "host.html")
            mirador("--system", rec, "--format", "html", "--top", "3", "--out", page,
                    "by", "cpubusy", "cycle", "1")
            dom = page_check.check(open_page(page, "--dump-dom"))
            bands = next(c for c in dom.charts if c["id"] == "by-process")["bands"]
            self.assertEqual(len(bands), 4)
            # Other work on the machine may be busier: the burner is in the
            # table of the range, with a busy of its own.
            burned = [row for row in dom.rows if row and int(row[1]) == burner.pid]
            self.assertEqual(len(burned), 1, [b["title"] for b in bands])
            self.assertGreater(float(burned[0][7]), 0)
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    args = sys.argv[1:]
    MIRADOR = args.pop(0)
    if "--save-png" in args:
        SAVE_PNG = os.path.abspath(args[args.index("--save-png") + 1])
        del args[args.index("--save-png"):args.index("--save-png") + 2]
    BROWSER = browser()
    if BROWSER is None:
        print("skipped: no chromium-headless-shell or chromium on PATH "
              "(Debian: apt-get install chromium-headless-shell)")
        sys.exit(77)
    unittest.main(argv=[sys.argv[0], *args], verbosity=1)
