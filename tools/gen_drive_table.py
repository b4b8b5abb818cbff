#!/usr/bin/env python3
"""Transcribes the drive identification table into C++.

Usage: gen_drive_table.py DOCUMENT.md [OUTPUT.inc]

DOCUMENT.md is the drive table document (markdown). It holds
  * a table of driver ids with their driver classes and row counts
    ("| id | class | rows | id | class | rows |"), and
  * after the line "The table, in order." the numbered runs of rows:
      N. ID `Class`: "text"; "text" (product field); "text" (12 characters).
The rows are written, in order, as a C++ array initialiser that
device/transport/drive_table.cpp includes. The script checks what it reads:
runs numbered 1, 2, 3 ... without a gap, every text of a run accounted for,
each run's class equal to the class of its id, and the number of rows of
every id equal to the count in the id table. Anything else stops it with a
message and nothing is written.

The output is checked in; run the script again only when the document
changes:
  tools/gen_drive_table.py DOCUMENT.md device/transport/drive_table_data.inc
"""

import re
import sys

RUN_RE = re.compile(r'^(\d+)\. (\d+) `(\w+)`: (.*)\.$')
TEXT_RE = re.compile(r'"([^"]*)"( \(product field\))?( \((\d+) characters\))?')
ID_ROW_RE = re.compile(r'\|\s*(\d+)\s*\|\s*`(\w+)`\s*\|\s*(\d+)\s*')

ANCHOR = 'The table, in order.'


def fail(message):
    sys.stderr.write('gen_drive_table: %s\n' % message)
    sys.exit(1)


def read_id_table(lines, anchor_index):
    """The id table nearest before the anchor: {id: (class, rows)}."""
    header = None
    for i in range(anchor_index, -1, -1):
        if lines[i].startswith('| id | class | rows |'):
            header = i
            break
    if header is None:
        fail('no id table before "%s"' % ANCHOR)
    ids = {}
    i = header + 2  # header and the |---| line
    while i < len(lines) and lines[i].startswith('|'):
        for m in ID_ROW_RE.finditer(lines[i]):
            driver_id, cls, rows = int(m.group(1)), m.group(2), int(m.group(3))
            if driver_id in ids:
                fail('id %d twice in the id table' % driver_id)
            ids[driver_id] = (cls, rows)
        i += 1
    if not ids:
        fail('the id table is empty')
    return ids


def parse_texts(run_number, rest):
    """The texts of one run: a list of (text, product_field, count)."""
    texts = []
    pos = 0
    while True:
        m = TEXT_RE.match(rest, pos)
        if not m:
            fail('run %d: cannot read the texts at "%s"' % (run_number, rest[pos:]))
        text = m.group(1)
        product = m.group(2) is not None
        count = int(m.group(4)) if m.group(4) else len(text)
        if count <= 0 or not text:
            fail('run %d: empty text or count' % run_number)
        texts.append((text, product, count))
        pos = m.end()
        if pos == len(rest):
            return texts
        if not rest.startswith('; ', pos):
            fail('run %d: expected "; " at "%s"' % (run_number, rest[pos:]))
        pos += 2


def read_runs(lines, anchor_index):
    runs = []
    started = False
    for line in lines[anchor_index + 1:]:
        line = line.rstrip('\n')
        if not line.strip():
            if started:
                break
            continue
        m = RUN_RE.match(line)
        if not m:
            if started:
                break
            fail('unexpected line after the anchor: %s' % line)
        started = True
        number, driver_id, cls = int(m.group(1)), int(m.group(2)), m.group(3)
        if number != len(runs) + 1:
            fail('run %d follows run %d' % (number, len(runs)))
        runs.append((driver_id, cls, parse_texts(number, m.group(4))))
    if not runs:
        fail('no runs after "%s"' % ANCHOR)
    return runs


def c_string(text):
    out = []
    for ch in text:
        code = ord(ch)
        if ch in '"\\?':
            out.append('\\' + ch)
        elif 0x20 <= code < 0x7F:
            out.append(ch)
        else:
            for byte in ch.encode('utf-8'):
                out.append('\\%03o' % byte)
    return '"' + ''.join(out) + '"'


def main(argv):
    if len(argv) not in (2, 3):
        fail('usage: gen_drive_table.py DOCUMENT.md [OUTPUT.inc]')
    with open(argv[1], encoding='utf-8') as f:
        lines = f.read().split('\n')
    anchors = [i for i, line in enumerate(lines) if line.startswith(ANCHOR)]
    if len(anchors) != 1:
        fail('expected one line beginning with "%s", found %d' % (ANCHOR, len(anchors)))
    ids = read_id_table(lines, anchors[0])
    runs = read_runs(lines, anchors[0])

    counts = {}
    for number, (driver_id, cls, texts) in enumerate(runs, 1):
        if driver_id not in ids:
            fail('run %d: id %d is not in the id table' % (number, driver_id))
        if ids[driver_id][0] != cls:
            fail('run %d: class %s, the id table says %s' % (number, cls, ids[driver_id][0]))
        counts[driver_id] = counts.get(driver_id, 0) + len(texts)
    for driver_id, (cls, rows) in sorted(ids.items()):
        if counts.get(driver_id, 0) != rows:
            fail('id %d (%s): %d rows, the id table says %d'
                 % (driver_id, cls, counts.get(driver_id, 0), rows))
    total = sum(counts.values())

    out = []
    out.append('// Generated by tools/gen_drive_table.py from the drive table document.')
    out.append('// Do not edit; run the script again when the document changes.')
    out.append('// %d rows in %d runs; order matters: the last matching row wins.' % (total, len(runs)))
    out.append('')
    out.append('// {field, model text, characters compared, driver id}')
    out.append('static const DriveTableRow kDriveTableRows[] = {')
    for number, (driver_id, cls, texts) in enumerate(runs, 1):
        out.append('    // %d. %s' % (number, cls))
        for text, product, count in texts:
            field = 'DriveField::Product' if product else 'DriveField::VendorProduct'
            out.append('    {%s, %s, %d, %d},' % (field, c_string(text), count, driver_id))
    out.append('};')
    out.append('')
    out.append('// {driver id, driver class, rows of the id}')
    out.append('static const DriverClassInfo kDriverClasses[] = {')
    for driver_id, (cls, rows) in sorted(ids.items()):
        out.append('    {%d, "%s", %d},' % (driver_id, cls, rows))
    out.append('};')
    text = '\n'.join(out) + '\n'

    if len(argv) == 3:
        with open(argv[2], 'w', encoding='utf-8') as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    sys.stderr.write('gen_drive_table: %d rows, %d runs, %d driver ids\n' % (total, len(runs), len(ids)))


if __name__ == '__main__':
    main(sys.argv)
