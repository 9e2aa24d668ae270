#!/usr/bin/python3
"""Checks a stream of OpenMetrics text expositions strictly.

The file named by the first argument holds one exposition or several that
follow each other, each ending with "# EOF" and LF. Each must be valid UTF-8
and read by prometheus_client's OpenMetrics parser; besides, each family
comes once, its TYPE, then its UNIT where it has one, then its HELP before
its samples, a counter's samples end in _total, no blank line, no series
twice. Where promtool is installed, `promtool check metrics` reads each one
too: it reads the older Prometheus text format, so its one remark allowed is
that a counter's _total series has no HELP of its own (OpenMetrics puts the
HELP on the family's name).

Prints, for each exposition, "exposition K series N" and then its samples
as name{label="value",...} value, the labels in name order, the values as
JSON strings. On the first fault: a message on standard error, exit 1.
"""
import json
import re
import shutil
import subprocess
import sys

from prometheus_client.openmetrics.parser import text_string_to_metric_families


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def check_structure(exposition, index):
    families = {}
    current = None
    stage = None  # within the current family: 'TYPE', 'UNIT', 'HELP' or 'samples'
    lines = exposition.split('\n')
    if lines[-1] != '' or lines[-2] != '# EOF':
        fail(f'exposition {index}: "# EOF" and LF are not last')
    for number, line in enumerate(lines[:-2], 1):
        where = f'exposition {index} line {number}: {line[:80]!r}'
        if line == '':
            fail(f'{where}: a blank line')
        if line.startswith('#'):
            words = line.split(' ', 3)
            if len(words) < 3:
                fail(f'{where}: a comment that is no metadata')
            kind, name = words[1], words[2]
            if kind == 'TYPE':
                if name in families:
                    fail(f'{where}: family {name} comes twice')
                families[name] = words[3] if len(words) > 3 else ''
                current, stage = name, 'TYPE'
            elif kind in ('UNIT', 'HELP'):
                if name != current or stage not in (('TYPE',) if kind == 'UNIT' else ('TYPE', 'UNIT')):
                    fail(f'{where}: {kind} out of place')
                stage = kind
            else:
                fail(f'{where}: unknown metadata')
            continue
        if stage not in ('HELP', 'samples'):
            fail(f'{where}: a sample before its family\'s HELP')
        stage = 'samples'
        name = re.match(r'[a-zA-Z_:][a-zA-Z0-9_:]*', line).group(0)
        wanted = current + '_total' if families[current] == 'counter' else current
        if name != wanted:
            fail(f'{where}: sample {name} in family {current} ({families[current]})')
    return families


def check_promtool(exposition, families, index):
    promtool = shutil.which('promtool')
    if promtool is None:
        return
    run = subprocess.run([promtool, 'check', 'metrics'], input=exposition.encode(),
                         capture_output=True)
    said = [line for line in (run.stdout + run.stderr).decode().split('\n') if line.strip()]
    allowed = {f'{name}_total no help text' for name, kind in families.items() if kind == 'counter'}
    if run.returncode == 0 or (run.returncode == 3 and all(line in allowed for line in said)):
        return
    fail(f'exposition {index}: promtool check metrics exit {run.returncode}: ' + '; '.join(said))


def main():
    data = open(sys.argv[1], 'rb').read()
    try:
        text = data.decode('utf-8', 'strict')
    except UnicodeDecodeError as error:
        fail(f'not UTF-8: {error}')
    if not text.endswith('# EOF\n'):
        fail('the text does not end with "# EOF" and LF')
    for index, body in enumerate(text.split('# EOF\n')[:-1]):
        exposition = body + '# EOF\n'
        families = check_structure(exposition, index)
        try:
            parsed = list(text_string_to_metric_families(exposition))
        except Exception as error:  # the parser's own faults are all ValueError, but any is one
            fail(f'exposition {index}: the OpenMetrics parser refuses it: {error}')
        lines = []
        for family in parsed:
            seen = set()
            for sample in family.samples:
                key = (sample.name, tuple(sorted(sample.labels.items())))
                if key in seen:
                    fail(f'exposition {index}: series {key} twice')
                seen.add(key)
                labels = ','.join(f'{k}={json.dumps(v)}' for k, v in sorted(sample.labels.items()))
                lines.append(f'{sample.name}{{{labels}}} {sample.value!r}')
        check_promtool(exposition, families, index)
        print(f'exposition {index} series {len(lines)}')
        for line in lines:
            print(line)


main()
