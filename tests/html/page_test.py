#!/usr/bin/python3
"""The page of --format html, through the binary, on simulated systems.

Run as: page_test.py MIRADOR_BINARY
"""
import json
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import page_check  # noqa: E402

MIRADOR = os.environ.get("MIRADOR_BINARY", "")

HOUR = """node \\HOUR
processors 4
clock "2027-01-02 01:30:00" +01:00
break 3600
process cpu=0 pin=10 name=$WEB program=\\HOUR.$SYSTEM.WEB busy=40 cgroup=/system.slice/nginx.service
process cpu=1 pin=11 name=$DB program=\\HOUR.$SYSTEM.DB busy=25 from=600 until=1800 cgroup=/system.slice/postgres.service
process cpu=2 pin=12 name=$BATCH program=\\HOUR.$SYSTEM.BATCH busy=90 from=1200 until=1500 cgroup=/user.slice
process cpu=3 pin=13 name=$TINY busy=0.2 cgroup=/user.slice
processes 20 cpu=* pin=100 name=$P busy=0.5 cgroup=/system.slice/misc.service
"""


def run(*words, check=True):
    done = subprocess.run([MIRADOR, *words], capture_output=True)
    if check and done.returncode != 0:
        raise AssertionError(f"mirador {' '.join(words)}: status {done.returncode}: "
                             f"{done.stderr.decode(errors='replace')}")
    return done


class Folder:
    def __init__(self):
        self.dir = tempfile.TemporaryDirectory()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def recording(self, text, cycle="10", name="rec.sys"):
        system = self.write("node-" + name, text)
        run("--system", system, "--record", self.path(name), "--out", os.devnull,
            "by", "cpubusy", "cycle", cycle)
        return self.path(name)

    def page(self, *words):
        out = self.path("page.html")
        if os.path.exists(out):
            os.remove(out)
        run(*words, "--format", "html", "--out", out)
        with open(out, "rb") as f:
            raw = f.read()
        return page_check.check(raw), raw


def chart(page, id):
    return next(c for c in page.charts if c["id"] == id)


class ReplayedCycle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = Folder()
        cls.rec = cls.folder.recording(HOUR)
        cls.page, cls.raw = cls.folder.page("--system", cls.rec, "--top", "3",
                                            "by", "cpubusy", "cycle", "10")
        lines = run("--system", cls.rec, "--format", "json", "by", "cpubusy", "cycle", "10")
        cls.reports = [json.loads(l) for l in lines.stdout.decode().splitlines()]

    def test_bands_are_the_busiest_processes_and_the_others(self):
        bands = chart(self.page, "by-process")["bands"]
        self.assertEqual(len(bands), 4)
        self.assertTrue(bands[0]["title"].startswith("$WEB (10) on processor 0"), bands[0]["title"])
        self.assertIn("program \\HOUR.$SYSTEM.WEB", bands[0]["title"])
        self.assertIn("control group /system.slice/nginx.service", bands[0]["title"])
        self.assertTrue(bands[1]["title"].startswith("$DB (11)"))
        self.assertTrue(bands[2]["title"].startswith("$BATCH (12)"))
        self.assertEqual(bands[3]["title"], "All other processes")
        self.assertEqual(len({b["fill"] for b in bands}), 4)
        groups = [b["title"] for b in chart(self.page, "by-cgroup")["bands"]]
        # misc.service: 20 processes at 0.5 % use more than the database.
        self.assertEqual(groups, ["/system.slice/nginx.service", "/system.slice/misc.service",
                                  "/system.slice/postgres.service", "All other control groups"])

    def test_each_column_holds_the_figures_of_its_intervals_report(self):
        columns = chart(self.page, "by-process")["columns"]
        self.assertEqual(len(columns), len(self.reports))
        for index in (5, 130, 300):  # before, during and after the batch
            report = self.reports[index]
            column = columns[index]
            self.assertEqual(column["end"], report["time"][11:19])
            rows = {f'{p["name"]} ({p["pin"]})': p["busy"] for p in report["processes"]}
            for who, busy in column["busy"].items():
                if who == "others":
                    others = sum(v for k, v in rows.items()
                                 if k not in ("$WEB (10)", "$DB (11)", "$BATCH (12)"))
                    self.assertAlmostEqual(float(busy), others, delta=0.01 * len(rows))
                else:
                    self.assertEqual(float(busy), rows[who], (index, who))
            first = report["processes"][0]
            busiest = max((float(v), k) for k, v in column["busy"].items() if k != "others")
            self.assertEqual(busiest[1], f'{first["name"]} ({first["pin"]})')

    def test_the_table_gives_each_process_its_busy_over_the_part_of_the_range_it_lived(self):
        text = self.page.text
        for name, busy in (("$BATCH", "90.00"), ("$WEB", "40.00"), ("$DB", "25.00"),
                           ("$TINY", "0.20")):
            row = text[text.index(name, text.index("Processes of the range")):]
            self.assertIn(busy, row[:200], name)
        self.assertIn("From 2027-01-02 01:30:00 to 2027-01-02 02:30:00 (UTC+01:00): 3600 s",
                      text)

    def test_the_table_of_a_range_is_the_range_report(self):
        words = ["--system", self.rec, "--from", "01:40", "--until", "02:10"]
        report = json.loads(run(*words, "--format", "json", "by", "cpubusy").stdout)
        expected = {(p["name"], p["pin"]): (p["busy"], p["cpu_time_us"])
                    for p in report["processes"]}
        for command in (["by", "cpubusy", "cycle", "10"], ["by", "cpubusy"]):
            page, _ = self.folder.page(*words, *command)
            shown = {(r[2], int(r[1])): (float(r[7]), round(float(r[6]) * 1e6))
                     for r in page.rows if r}
            self.assertEqual(shown, expected, command)
            self.assertIn("From 2027-01-02 01:40:00 to 2027-01-02 02:10:00", page.text)

    def test_time_runs_along_the_bottom_in_local_time(self):
        self.assertIn(">01:30<", self.raw.decode())
        self.assertIn(">02:30<", self.raw.decode())

    def test_top_bounds_the_bands(self):
        for top, bands in (("1", 2), ("30", 25), (None, 11), ("0", 1)):
            words = ["--system", self.rec, "by", "cpubusy", "cycle", "10"]
            if top is not None:
                words[2:2] = ["--top", top]
            page, _ = self.folder.page(*words)
            self.assertEqual(len(chart(page, "by-process")["bands"]), bands, top)


class Pages(unittest.TestCase):
    def test_names_are_text_whatever_bytes_they_hold(self):
        folder = Folder()
        rec = folder.recording(
            "node \\ODD\nbreak 60\n"
            'process cpu=0 pin=1 name=</svg><script> busy=50 cgroup="/a&b<c>\'d"\n'
            "process cpu=0 pin=2 name=$Q&A busy=20 program=x&y\n")
        page, raw = folder.page("--system", rec, "by", "cpubusy", "cycle", "10")
        self.assertIn("</svg><script> (1)", chart(page, "by-process")["bands"][0]["title"])
        self.assertIn("/a&b<c>'d", chart(page, "by-cgroup")["bands"][0]["title"])
        self.assertNotIn(b"<script>", raw)

    def test_a_gap_in_the_recording_is_left_out(self):
        folder = Folder()
        rec = folder.recording("node \\GAP\nclock \"2027-01-02 00:00:00\" +00:00\nbreak 600\n"
                               "process cpu=0 pin=1 name=$A busy=50\n")
        # The same node an hour later, recorded into the same file: a restart.
        folder.recording("node \\GAP\nclock \"2027-01-02 01:00:00\" +00:00\nbreak 600\n"
                         "process cpu=0 pin=1 name=$A busy=50 start=\"2027-01-02 01:00:00\"\n",
                         name="rec.sys")
        page, _ = folder.page("--system", rec, "by", "cpubusy", "cycle", "10")
        band = chart(page, "by-process")["bands"][0]
        self.assertEqual(band["pieces"], 2)
        self.assertIn("not recorded", page.text)

    def test_a_long_recording_is_summed_into_at_most_two_thousand_steps(self):
        folder = Folder()
        rec = folder.recording("node \\WEEK\nbreak 604800\nprocess cpu=0 pin=1 name=$A busy=50\n"
                               "process cpu=1 pin=2 name=$B busy=10 from=300000 until=400000\n",
                               cycle="60")
        page, _ = folder.page("--system", rec, "by", "cpubusy", "cycle", "60")
        columns = chart(page, "by-process")["columns"]
        self.assertLessEqual(len(columns), 2000)
        self.assertGreater(len(columns), 1000)
        self.assertEqual(columns[0]["busy"]["$A (1)"], "50.00")

    def test_a_live_cycle_keeps_rewriting_the_page_of_the_last_hour(self):
        folder = Folder()
        system = folder.write("live.sys", "node \\LIVE\nclock \"2027-01-02 00:00:00\" +00:00\n"
                                          "break 7200\nprocess cpu=0 pin=1 name=$A busy=50\n")
        page, _ = folder.page("--system", system, "by", "cpubusy", "cycle", "60")
        self.assertIn("From 2027-01-02 01:00:00 to 2027-01-02 02:00:00", page.text)

    def test_a_listing_is_a_page_with_its_table(self):
        folder = Folder()
        system = folder.write("small.sys", HOUR)
        page, _ = folder.page("--system", system, "by", "procname")
        self.assertEqual(page.charts, [])
        for name in ("$WEB", "$TINY", "$P20"):
            self.assertIn(name, page.text)


if __name__ == "__main__":
    if len(sys.argv) > 1:
        MIRADOR = sys.argv.pop(1)
    unittest.main(verbosity=1)
