#!/usr/bin/env python3
"""Keeps the includes of app/ one way and free of circles.

app/ has rooms, from the bottom up:
  frame/    application services, settings, help, base windows and dialogs
  project/  the project document, its windows and dialogs, playlists
  device/   the device document, its windows and the disc jobs
  .         the assembly (app/*.cpp, app/program/) that puts them together
A file may include files of its own room and of the rooms below it: the
assembly knows everything, the project and device rooms know the frame, the
frame knows neither. The project and device rooms stand side by side and do
not include each other.

A header and the sources beside it that carry its name (x.h, x.cpp and
x_part.cpp) count as one unit; the units' include graph has no circle.

KNOWN lists the includes across rooms that are still there, and
KNOWN_CIRCLE the unit edges that still close a circle (they are left out of
the circle search); each entry must stay true (one that no longer holds is
reported, so the lists only shrink).

Usage: app_rooms.py [APP_DIR]   (exit 0: the rules hold; 1: a breach)
"""
import os
import re
import sys

RANKS = {"frame": 0, "project": 1, "device": 1, "": 2}

# (including file, included file), both relative to app/; none are left.
KNOWN = set()

# (unit, unit it includes): the edges that still close a circle; none are
# left.
KNOWN_CIRCLE = set()

INCLUDE = re.compile(r'^\s*#\s*include\s+"app/([^"]+)"', re.M)


def room_of(rel):
    first = rel.split("/", 1)[0] if "/" in rel else ""
    return first if first in RANKS else ""


def collect(app_dir):
    """Every header and source under app_dir: {relative path: [included relative paths]}."""
    files = {}
    for root, _, names in os.walk(app_dir):
        for name in names:
            if not name.endswith((".h", ".cpp")):
                continue
            path = os.path.join(root, name)
            rel = os.path.relpath(path, app_dir).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                files[rel] = INCLUDE.findall(f.read())
    return files


def unit_of(rel, files):
    """x.h, x.cpp and x_part.cpp in one folder share the unit of x.h."""
    folder, name = os.path.split(rel)
    stem = os.path.splitext(name)[0]
    parts = stem.split("_")
    for n in range(len(parts), 0, -1):
        header = "/".join(filter(None, [folder, "_".join(parts[:n]) + ".h"]))
        if header in files:
            return header
    return rel


def find_cycle(graph):
    """One circle of the graph as a list of nodes, or None."""
    WHITE, GREY, BLACK = 0, 1, 2
    colour = {node: WHITE for node in graph}
    stack = []

    def visit(node):
        colour[node] = GREY
        stack.append(node)
        for nxt in sorted(graph[node]):
            if colour.get(nxt, BLACK) == GREY:
                return stack[stack.index(nxt):] + [nxt]
            if colour.get(nxt) == WHITE:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        colour[node] = BLACK
        return None

    for node in sorted(graph):
        if colour[node] == WHITE:
            found = visit(node)
            if found:
                return found
    return None


def check(app_dir, known=KNOWN, known_circle=KNOWN_CIRCLE):
    """The breaches of the rules as lines of text (empty: the rules hold)."""
    files = collect(app_dir)
    problems = []
    seen_known = set()
    for src, includes in sorted(files.items()):
        for dst in includes:
            if dst not in files:
                problems.append(f"{src}: includes app/{dst}, which does not exist")
                continue
            a, b = room_of(src), room_of(dst)
            wrong = RANKS[b] > RANKS[a] or (RANKS[a] == RANKS[b] and a != b)
            if not wrong:
                continue
            if (src, dst) in known:
                seen_known.add((src, dst))
                continue
            problems.append(f"{src} ({a or 'assembly'}) includes {dst} ({b or 'assembly'}): "
                            "includes run from the assembly down to the frame, and the project "
                            "and device rooms do not include each other")
    for src, dst in sorted(known - seen_known):
        problems.append(f"known include {src} -> {dst} is gone: remove it from KNOWN")
    graph = {}
    for src, includes in files.items():
        node = unit_of(src, files)
        graph.setdefault(node, set())
        for dst in includes:
            if dst in files:
                target = unit_of(dst, files)
                graph.setdefault(target, set())
                if target != node:
                    graph[node].add(target)
    for node, target in sorted(known_circle):
        if target in graph.get(node, ()):
            graph[node].discard(target)
        else:
            problems.append(f"known circle edge {node} -> {target} is gone: remove it from KNOWN_CIRCLE")
    cycle = find_cycle(graph)
    if cycle:
        problems.append("circle of includes: " + " -> ".join(cycle))
    return problems


def main(argv):
    app_dir = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "app")
    problems = check(app_dir)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
