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

The same order holds at link level: no object file takes a symbol that
only the objects of rooms it may not include define; above all, the objects
of frame/, project/ and device/ take nothing that only the assembly's
objects define. What the rooms need from the program the frame declares
(VXApp's pure virtual members) and the assembly implements, so they reach it
through the vtable of the application main makes, never by name.

KNOWN lists the includes across rooms that are still there, and
KNOWN_CIRCLE the unit edges that still close a circle (they are left out of
the circle search); each entry must stay true (one that no longer holds is
reported, so the lists only shrink).

Usage: app_rooms.py [APP_DIR] [--objects LIST]   (exit 0: the rules hold;
1: a breach). LIST is a file naming the application's object files, one a
line (CMake writes it beside the build's tests); without it only the
includes are checked.
"""
import os
import re
import subprocess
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
            if allowed(a, b):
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


def room_of_object(path):
    """The room of an object file of app/: its folder below the target's
    object folder (".../quillory_app.dir/frame/x.cpp.o" is in frame)."""
    parts = path.replace(os.sep, "/").split("/")
    for part in reversed(parts[:-1]):
        if part.endswith(".dir"):
            break
        if part and part in RANKS:
            return part
    return ""


def symbols(obj, nm="nm"):
    """(defined, undefined) symbols of an object file, by their mangled names."""
    out = subprocess.run([nm, "-P", obj], capture_output=True, text=True, check=True).stdout
    defined, undefined = set(), set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) < 2:
            continue
        name, kind = fields[0], fields[1]
        if kind == "U":
            undefined.add(name)
        elif kind not in "vw":
            defined.add(name)
    return defined, undefined


def demangle(names):
    try:
        out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True, check=True).stdout
        return out.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return list(names)


def allowed(src, dst):
    """Whether room src may use room dst (includes and symbols alike)."""
    return src == dst or RANKS[dst] < RANKS[src]


def check_links(objects, nm="nm"):
    """The symbols objects take that only the objects of rooms they may not
    use define (the assembly, or the room beside them), as lines of text
    (empty: none)."""
    defs, undefs, room = {}, {}, {}
    where = {}
    for obj in objects:
        defs[obj], undefs[obj] = symbols(obj, nm)
        room[obj] = room_of_object(obj)
        for name in defs[obj]:
            where.setdefault(name, set()).add(room[obj])
    problems = []
    for obj in sorted(objects, key=lambda o: (room[o], os.path.basename(o))):
        taken = sorted(n for n in undefs[obj] if n in where and not any(allowed(room[obj], r) for r in where[n]))
        for name, plain in zip(taken, demangle(taken)):
            owners = " and ".join(sorted(r or "the assembly" for r in where[name]))
            problems.append(f"{room[obj] or '.'}/{os.path.basename(obj)} takes {plain}, which only {owners} "
                            "defines: a room uses its own room and those below it; what it needs from above, "
                            "the frame declares and the assembly implements")
    return problems


def main(argv):
    args = list(argv[1:])
    objects = None
    if "--objects" in args:
        i = args.index("--objects")
        with open(args[i + 1], encoding="utf-8") as f:
            objects = [line.strip() for line in f if line.strip()]
        del args[i:i + 2]
    app_dir = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "app")
    problems = check(app_dir)
    if objects is not None:
        if not objects:
            problems.append("no object files listed")
        problems += check_links(objects)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
