"""Edits of a large data project done from outside the real program, which
bench_xping pings over X every 20 ms the way a window manager asks whether
it is alive: for each road, the longest time the program's main window did
not answer while the edit ran.

    outside_edits.py PROGRAM_DIR FOLDER [ROAD...]
        PROGRAM_DIR holds quillory_de and bench_xping. The program starts
        with -D FOLDER (with nothing for the road "load"), and once the
        project stands and the start-up is over one road is walked:
          rename    the first entry of the root folder renamed through its
                    file-info dialog (the folder's window, Umbenennen)
          delete    the first entry of the root folder removed (Entfernen)
          namemode  the data track's name mode set to ISO Level 1
          save      Speichern unter, into a folder of its own
          load      Projekt | Öffnen of LOAD_PROJECT (environment)
          drag      the first folder of the root dragged onto the second
        Each road prints the longest unanswered gap from the moment the edit
        was given until it stood (and 300 ms after), and how long that took.
    outside_edits.py road NAME
        bench_xping's ready command: walks the road in the program whose
        process id is $XPING_PID and prints "mark begin MS" and "mark end MS"
        (ms since the program's start).

Needs what ../open_folder/outside_runs.py needs, and xdotool."""
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "open_folder"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "outside"))

ROADS = ("rename", "delete", "namemode", "save", "load", "drag")


class _Program:
    """The program bench_xping started, as outside.Desktop knows it."""

    def __init__(self, pid):
        self.pid = pid
        self.returncode = None

    def poll(self):
        try:
            os.kill(self.pid, 0)
            return None
        except OSError:
            return 1


def desktop():
    import pyatspi
    import outside as o
    d = o.Desktop.__new__(o.Desktop)
    d.name = "edits"
    d.env = dict(os.environ)
    d.display = os.environ["DISPLAY"]
    d.atspi = pyatspi
    d.program = _Program(int(os.environ["XPING_PID"]))
    d.quitting = False
    d.DRIVE = o.DEFAULT_DRIVE
    d.app = o.poll("the program on the accessibility bus", d._find_app, timeout=120)
    return d, o


def now_ms():
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1e3 - float(os.environ["XPING_START_MS"])


def mark(what):
    print("mark %s %.1f" % (what, now_ms()), flush=True)


def settled(d, o, timeout=300, every=0.05):
    """The task window alone (no dialog, no start-up picture), looked for
    every 50 ms: the time an edit took is known to that."""
    o.poll("the program to settle", lambda: set(d.windows()) == {d.TASK_WINDOW}, timeout, every)


def size(d):
    """The size field of a project window that shows more than nothing."""
    for bar in d.find_all("status bar"):
        fields = [bar.getChildAtIndex(i).name for i in range(bar.childCount)]
        if fields and fields[0].endswith("MByte") and fields[0] != "0 MByte":
            return fields[0]
    return None


def project_ready(d, o):
    o.poll("the project's size", lambda: size(d), 300, 0.3)
    settled(d, o)
    # The start-up picture closes 8 s after the start.
    time.sleep(max(0.0, 9.5 - now_ms() / 1e3))
    settled(d, o)


def open_root(d, project):
    """The data track and its root folder opened in the tree: the root's
    folders are rows 3 and on."""
    d.raise_window(project)
    for row in (1, 2):
        d.click_row(project, row, row)
        d.key("space")
        time.sleep(0.5)


def folder_window(d, o, project):
    """The window of the root's first folder, its first row chosen."""
    open_root(d, project)
    d.click_row(project, 3, 3, times=2)
    listing = d.find("table", "Verzeichnisinhalt", timeout=60)
    x, y, w, h = d.extents(listing)
    # The first row, below the heading.
    d.click(x + 60, y + 34)
    time.sleep(0.5)
    return listing


def road(name):
    try:
        return walk(name)
    except BaseException:
        shot = "/tmp/i54f_edits_failed_%s.png" % name
        subprocess.run(["import", "-window", "root", shot], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        print("failed, screenshot " + shot, flush=True)
        raise


def walk(name):
    walk_road(name)
    time.sleep(0.5)
    subprocess.run(["import", "-window", "root", "/tmp/i54f_edits_%s.png" % name], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    return 0


def walk_road(name):
    d, o = desktop()
    if name == "load":
        o.poll("the start-up to end", lambda: set(d.windows()) == {d.TASK_WINDOW}, 60)
        time.sleep(max(0.0, 9.5 - now_ms() / 1e3))
        settled(d, o)
        d.menu("Projekt", "Öffnen...")
        dialog = d.window(lambda n: n != d.TASK_WINDOW, 30, what="the open dialog")
        field = d.find("text", "Dateiname:", root=dialog)
        d.set_text(field, os.environ["LOAD_PROJECT"])
        mark("begin")
        d.key("Return")
        o.poll("the loaded project's size", lambda: size(d), 300, 0.2)
        settled(d, o)
        mark("end")
        return 0
    project_ready(d, o)
    project = d.find("frame", "PROJEKT1")
    if name == "rename":
        folder_window(d, o, project)
        d.menu("Bearbeiten", "Umbenennen ...")
        dialog = d.window(lambda n: n not in (d.TASK_WINDOW,), 30, what="the file-info dialog")
        field = d.find("text", None, root=dialog)
        d.set_text(field, "umbenannt.txt")
        mark("begin")
        d.key("Return")
        settled(d, o)
        mark("end")
    elif name == "delete":
        folder_window(d, o, project)
        mark("begin")
        d.menu("Bearbeiten", "Entfernen")
        time.sleep(0.3)
        box = d._box()
        if box is not None:
            d.button("Ja", root=box)
        settled(d, o)
        mark("end")
    elif name == "namemode":
        d.raise_window(project)
        d.click_row(project, 1, 1, times=2)
        dialog = d.window(lambda n: n != d.TASK_WINDOW, 30, what="the data-track dialog")
        d.choose_radio(dialog, "ISO Level 1", ["Joliet"])
        mark("begin")
        d.button("OK", root=dialog)
        settled(d, o)
        mark("end")
    elif name == "save":
        target = os.path.join(tempfile.mkdtemp(prefix="i54f_save_", dir="/tmp"), "gross.vxp")
        d.raise_window(project)
        d.menu("Projekt", "Speichern unter...")
        dialog = d.window(lambda n: n != d.TASK_WINDOW, 30, what="the save dialog")
        field = d.find("text", "Dateiname:", root=dialog)
        d.set_text(field, target)
        mark("begin")
        d.key("Return")
        o.poll("the project file", lambda: os.path.exists(target), 300, 0.1)
        settled(d, o)
        mark("end")
        print("saved %d bytes" % os.path.getsize(target), flush=True)
    elif name == "drag":
        open_root(d, project)
        x, y, _, _ = d.extents(d.tree_view(project))
        # Rows 3 and 4: the root's two folders.
        mark("begin")
        d.drag(x + 76 + 60, y + 18 + 60, x + 76 + 60, y + 18 + 80)
        time.sleep(0.5)
        settled(d, o)
        mark("end")
    return 0


def gap(lines):
    answers, marks = [], {}
    for line in lines:
        key, _, value = line.partition(" ")
        if key == "answer":
            answers.append(float(value))
        elif key == "mark":
            what, _, at = value.partition(" ")
            marks[what] = float(at)
    begin, end = marks["begin"], marks["end"] + 300
    last, longest = begin, 0.0
    for a in answers:
        if a < begin:
            continue
        if a > end:
            break
        longest = max(longest, a - last)
        last = a
    longest = max(longest, end - last)
    return longest, marks["end"] - begin


def main(program_dir, folder, roads):
    import outside_runs as r
    r.private_bus()
    procs = []
    tmp = tempfile.mkdtemp(prefix="i54f_edits_", dir="/tmp")
    try:
        env = r.start_desktop(procs, tmp)
        for name in roads:
            home = tempfile.mkdtemp(prefix="home-", dir=tmp)
            run_env = dict(env, HOME=home, QUILLORY_HOME=os.path.join(home, "quillory"),
                           XDG_CONFIG_HOME=os.path.join(home, ".config"))
            # No empty project and no device window over the project.
            os.makedirs(run_env["QUILLORY_HOME"])
            with open(os.path.join(run_env["QUILLORY_HOME"], "quillory_de.INI"), "w") as f:
                f.write("[SETUP]\nPROJECTONSTARTUP=0\nDEVICEONSTARTUP=0\n")
            ready = "%s %s road %s" % (sys.executable, os.path.abspath(__file__), name)
            args = [] if name == "load" else ["-N", "5", "-D", folder]
            p = subprocess.run([os.path.join(program_dir, "bench_xping"), "--after", "500", "--timeout", "900",
                                "--answers", "1", "--ready", ready, "--", os.path.join(program_dir, "quillory_de")]
                               + args, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                               cwd=home)
            if p.returncode != 0:
                print("%-9s failed:\n%s%s" % (name, p.stdout[-3000:], p.stderr[-3000:]), flush=True)
                continue
            longest, took = gap(p.stdout.splitlines())
            print("%-9s longest unanswered %.2f s (the edit took %.2f s)" % (name, longest / 1e3, took / 1e3),
                  flush=True)
    finally:
        r.stop(procs)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


if __name__ == "__main__":
    if sys.argv[1:2] == ["road"] and len(sys.argv) == 3:
        sys.exit(road(sys.argv[2]))
    if len(sys.argv) >= 3:
        sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:] or ROADS))
    sys.exit(__doc__)
