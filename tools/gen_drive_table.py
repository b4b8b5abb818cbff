#!/usr/bin/env python3
"""Turns the drive identification table into C++.

Usage: gen_drive_table.py [OUTPUT.inc]

Reads drive_classes.tsv (driver ids, their classes and row counts) and
drive_table.tsv (the rows, in order) from this script's folder; their header
comments say what each column holds. The rows are written, in order, as a C++
array initialiser that device/transport/drive_table.cpp includes. The script
checks what it reads: every line with its columns, every id of a row listed
with the row's class, and the number of rows of every id equal to the count
in drive_classes.tsv. Anything else stops it with a message and nothing is
written. Without OUTPUT.inc the result goes to standard output.

The output is checked in, and a test compares it with what this script makes;
after changing a table, run:
  tools/gen_drive_table.py device/transport/drive_table_data.inc
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
CLASSES_FILE = 'drive_classes.tsv'
ROWS_FILE = 'drive_table.tsv'

CLASS_HEADER = ['id', 'class', 'rows']
ROW_HEADER = ['id', 'class', 'field', 'count', 'text']
FIELDS = {'vendor+product': 'DriveField::VendorProduct', 'product': 'DriveField::Product'}
NUMBER_RE = re.compile(r'^\d+$')
CLASS_RE = re.compile(r'^\w+$')
TEXT_RE = re.compile(r'^"([^"]+)"$')


def fail(message):
    sys.stderr.write('gen_drive_table: %s\n' % message)
    sys.exit(1)


def read_table(name, header):
    """The data lines of one table file as (line number, columns) pairs."""
    path = os.path.join(HERE, name)
    try:
        with open(path, encoding='utf-8') as f:
            lines = f.read().split('\n')
    except OSError as e:
        fail('cannot read %s: %s' % (path, e.strerror))
    found_header = False
    out = []
    for number, line in enumerate(lines, 1):
        if not line.strip() or line.startswith('#'):
            continue
        columns = line.split('\t')
        if not found_header:
            if columns != header:
                fail('%s:%d: expected the header line "%s"' % (name, number, '\t'.join(header)))
            found_header = True
            continue
        if len(columns) != len(header):
            fail('%s:%d: %d columns, expected %d' % (name, number, len(columns), len(header)))
        out.append((number, columns))
    if not out:
        fail('%s holds no rows' % name)
    return out


def number(name, line, text, what):
    if not NUMBER_RE.match(text):
        fail('%s:%d: %s "%s" is not a number' % (name, line, what, text))
    return int(text)


def read_classes():
    """{id: (class, rows)} in the order of the file."""
    ids = {}
    last = -1
    for line, (driver_id, cls, rows) in read_table(CLASSES_FILE, CLASS_HEADER):
        driver_id = number(CLASSES_FILE, line, driver_id, 'id')
        if driver_id <= last:
            fail('%s:%d: id %d does not follow id %d' % (CLASSES_FILE, line, driver_id, last))
        last = driver_id
        if not CLASS_RE.match(cls):
            fail('%s:%d: "%s" is not a class name' % (CLASSES_FILE, line, cls))
        ids[driver_id] = (cls, number(CLASSES_FILE, line, rows, 'rows'))
    return ids


def read_runs(ids):
    """The rows grouped into runs of one id: [(id, class, [(field, text, count)])]."""
    runs = []
    for line, (driver_id, cls, field, count, text) in read_table(ROWS_FILE, ROW_HEADER):
        driver_id = number(ROWS_FILE, line, driver_id, 'id')
        if driver_id not in ids:
            fail('%s:%d: id %d is not in %s' % (ROWS_FILE, line, driver_id, CLASSES_FILE))
        if ids[driver_id][0] != cls:
            fail('%s:%d: class %s, %s says %s'
                 % (ROWS_FILE, line, cls, CLASSES_FILE, ids[driver_id][0]))
        if field not in FIELDS:
            fail('%s:%d: field "%s" is none of %s' % (ROWS_FILE, line, field, ', '.join(FIELDS)))
        count = number(ROWS_FILE, line, count, 'count')
        m = TEXT_RE.match(text)
        if count <= 0 or not m:
            fail('%s:%d: expected a count above 0 and a text in double quotes' % (ROWS_FILE, line))
        if not runs or runs[-1][0] != driver_id:
            runs.append((driver_id, cls, []))
        runs[-1][2].append((field, m.group(1), count))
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
    if len(argv) not in (1, 2):
        fail('usage: gen_drive_table.py [OUTPUT.inc]')
    ids = read_classes()
    runs = read_runs(ids)

    counts = {}
    for driver_id, _, texts in runs:
        counts[driver_id] = counts.get(driver_id, 0) + len(texts)
    for driver_id, (cls, rows) in ids.items():
        if counts.get(driver_id, 0) != rows:
            fail('id %d (%s): %d rows in %s, %s says %d'
                 % (driver_id, cls, counts.get(driver_id, 0), ROWS_FILE, CLASSES_FILE, rows))
    total = sum(counts.values())

    out = []
    out.append('// Generated by tools/gen_drive_table.py from tools/%s and tools/%s.'
               % (CLASSES_FILE, ROWS_FILE))
    out.append('// Do not edit; change the tables and run the script again.')
    out.append('// %d rows in %d runs; order matters: the last matching row wins.' % (total, len(runs)))
    out.append('')
    out.append('// {field, model text, characters compared, driver id}')
    out.append('static const DriveTableRow kDriveTableRows[] = {')
    for run, (driver_id, cls, texts) in enumerate(runs, 1):
        out.append('    // %d. %s' % (run, cls))
        for field, text, count in texts:
            out.append('    {%s, %s, %d, %d},' % (FIELDS[field], c_string(text), count, driver_id))
    out.append('};')
    out.append('')
    out.append('// {driver id, driver class, rows of the id}')
    out.append('static const DriverClassInfo kDriverClasses[] = {')
    for driver_id, (cls, rows) in ids.items():
        out.append('    {%d, "%s", %d},' % (driver_id, cls, rows))
    out.append('};')
    text = '\n'.join(out) + '\n'

    if len(argv) == 2:
        with open(argv[1], 'w', encoding='utf-8') as f:
            f.write(text)
    else:
        sys.stdout.write(text)
    sys.stderr.write('gen_drive_table: %d rows, %d runs, %d driver ids\n' % (total, len(runs), len(ids)))


if __name__ == '__main__':
    main(sys.argv)
