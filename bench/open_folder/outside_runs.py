"""The real program started with -D on a folder under its own virtual X
server, watched only from outside: bench_xping pings its main window every
20 ms the way a window manager asks whether it is alive, and the
accessibility bus tells when the project stands (its window's status line
shows the project's size).

    outside_runs.py runs PROGRAM XPING FOLDER RUNS AFTER_MS [FIND_S]
        RUNS starts of PROGRAM -D FOLDER, each pinged until the project
        stands and AFTER_MS longer; one line of figures per run, then the
        range of each over the runs (and the median time to the project
        against FIND_S, the time find -printf took on the folder).
    outside_runs.py ready
        bench_xping's ready command: ends when the program whose process id
        is $XPING_PID shows a project's size in a status line.

Needs Xvfb, dbus-run-session, /usr/libexec/at-spi-bus-launcher and Debian's
python3-pyatspi (so /usr/bin/python3)."""
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

BUS_MARK = "QUILLORY_BENCH_PRIVATE_BUS"
# The project window's size field once the project's blocks are counted.
SIZE = re.compile(r"^(\d+) MByte$")


def ready():
    import pyatspi
    pid = int(os.environ["XPING_PID"])

    def alive():
        try:
            os.kill(pid, 0)
            return True
        except OSError:
            return False

    def program():
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is not None and a.get_process_id() == pid:
                return a
        return None

    def status_bars(root):
        """Status lines of the program's windows; menus and tool bars, where
        there are none, are not walked."""
        out, stack = [], [(root, 0)]
        while stack:
            acc, depth = stack.pop()
            role = acc.getRoleName()
            if role == "status bar":
                out.append(acc)
                continue
            if role in ("menu bar", "tool bar") or depth >= 6:
                continue
            for i in range(acc.childCount):
                child = acc.getChildAtIndex(i)
                if child is not None:
                    stack.append((child, depth + 1))
        return out

    def project_size(bar):
        fields = [bar.getChildAtIndex(i).name for i in range(bar.childCount)]
        m = SIZE.match(fields[0]) if fields else None
        return ", ".join(fields) if m and int(m.group(1)) > 0 else None

    app = None
    while alive():
        try:
            app = app or program()
            for bar in status_bars(app) if app is not None else []:
                text = project_size(bar)
                if text:
                    print("status_line " + text, flush=True)
                    return 0
        except Exception:
            # The tree changes while windows come and go, and a busy program
            # answers late: ask again.
            app = None
        time.sleep(0.1)
    return 1


def private_bus():
    """Runs this script again inside a session bus of its own (once)."""
    if os.environ.get(BUS_MARK) != "1":
        env = dict(os.environ, **{BUS_MARK: "1"})
        os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


def start_x(procs):
    r, w = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x960x24", "-nolisten", "tcp",
                             "-noreset"], pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    procs.append(xvfb)
    os.close(w)
    with os.fdopen(r) as f:
        number = f.readline().strip()
    if not number:
        sys.exit("the virtual X server did not start")
    return ":" + number


def start_accessibility_bus(procs, env):
    from gi.repository import Gio, GLib
    procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        owned = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
                              GLib.Variant("(s)", ("org.a11y.Bus",)),
                              None, Gio.DBusCallFlags.NONE, -1, None)
        if owned.unpack()[0]:
            return
        time.sleep(0.05)
    sys.exit("the accessibility bus did not start")


def one_run(program, xping, folder, after_ms, env, tmp):
    home = tempfile.mkdtemp(prefix="home-", dir=tmp)
    run_env = dict(env, HOME=home, QUILLORY_HOME=os.path.join(home, "quillory"),
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
    ready_cmd = "%s %s ready" % (shlex.quote(sys.executable), shlex.quote(os.path.abspath(__file__)))
    r = subprocess.run([xping, "--after", str(after_ms), "--timeout", "600", "--ready", ready_cmd, "--",
                        program, "-D", folder], env=run_env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       text=True, cwd=home)
    shutil.rmtree(home, ignore_errors=True)
    if r.returncode != 0:
        sys.exit("bench_xping failed:\n" + r.stdout + r.stderr)
    figures, windows = {}, []
    for line in r.stdout.splitlines():
        key, _, value = line.partition(" ")
        if key == "window":
            windows.append(value)
        else:
            figures[key] = value
    return figures, windows


def runs(program, xping, folder, count, after_ms, find_s=None):
    private_bus()
    # Each run starts in a folder of its own.
    program, xping, folder = (os.path.abspath(p) for p in (program, xping, folder))
    procs = []
    tmp = tempfile.mkdtemp(prefix="quillory-outside-")
    try:
        env = start_desktop(procs, tmp)
        all_figures = []
        for n in range(count):
            figures, windows = one_run(program, xping, folder, after_ms, env, tmp)
            if n == 0:
                print("windows of the first run (ms from the start):")
                for w in windows:
                    print("  " + w)
            all_figures.append(figures)
            f = lambda k, scale=1.0: float(figures[k]) * scale
            after = "; %.0f s after: longest unanswered %.2f s" % (
                after_ms / 1e3, f("after_longest_silence_ms", 1e-3)) if after_ms else ""
            print("run %d: window %.0f ms, ready %.2f s; until ready: longest unanswered %.2f s (ping waited %.2f s, "
                  "99%% within %.0f ms, %s of %s answered)%s; peak memory %.0f MB, CPU %.1f s; status line %s" % (
                      n + 1, f("first_window_ms"), f("ready_ms", 1e-3), f("longest_silence_ms", 1e-3),
                      f("longest_answer_ms", 1e-3), f("p99_answer_ms"), figures["answered"], figures["pings"], after,
                      f("peak_memory_kb", 1 / 1024), f("cpu_s"), figures.get("status_line", "?")), flush=True)

        def span(key, scale, unit, fmt):
            values = sorted(float(f[key]) * scale for f in all_figures)
            lo, hi = fmt % values[0], fmt % values[-1]
            return (lo if lo == hi else lo + "–" + hi) + " " + unit

        print("over %d runs:" % count)
        print("  first window         %s" % span("first_window_ms", 1, "ms", "%.0f"))
        ready_s = sorted(float(f["ready_ms"]) / 1e3 for f in all_figures)
        median = (ready_s[(count - 1) // 2] + ready_s[count // 2]) / 2
        print("  project ready        %s (median %.2f s%s)" % (
            span("ready_ms", 1e-3, "s", "%.2f"), median,
            ", %.2f times find -printf's %.2f s" % (median / find_s, find_s) if find_s else ""))
        print("  longest unanswered   %s until ready (a ping waited %s; 99%% answered within %s)" % (
            span("longest_silence_ms", 1e-3, "s", "%.2f"), span("longest_answer_ms", 1e-3, "s", "%.2f"),
            span("p99_answer_ms", 1, "ms", "%.0f")))
        if after_ms:
            print("                       %s in the %.0f s after" % (
                span("after_longest_silence_ms", 1e-3, "s", "%.2f"), after_ms / 1e3))
        print("  peak memory          %s (%s an entry)" % (
            span("peak_memory_kb", 1 / 1024, "MB", "%.0f"), span("peak_memory_kb", 1024 / entries(folder), "bytes", "%.0f")))
    finally:
        stop(procs)
        shutil.rmtree(tmp, ignore_errors=True)
    return 0


def start_desktop(procs, tmp):
    """A virtual X server and the accessibility bus (their processes added
    to procs); the environment a program is started in there."""
    display = start_x(procs)
    env = {k: v for k, v in os.environ.items()
           if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER", "LC_ALL", BUS_MARK)}
    runtime = os.path.join(tmp, "run")
    os.makedirs(runtime, mode=0o700)
    env.update(DISPLAY=display, XDG_RUNTIME_DIR=runtime, QT_QPA_PLATFORM="xcb", LANG="C.UTF-8",
               QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QUILLORY_ASPI_SYSFS=os.path.join(tmp, "no-sysfs"))
    start_accessibility_bus(procs, env)
    return env


def stop(procs):
    for p in reversed(procs):
        p.terminate()
        try:
            p.wait(5)
        except subprocess.TimeoutExpired:
            p.kill()


def entries(folder):
    n = 0
    for _, dirs, files in os.walk(folder):
        n += len(dirs) + len(files)
    return n


if __name__ == "__main__":
    if sys.argv[1:2] == ["ready"]:
        sys.exit(ready())
    if sys.argv[1:2] == ["runs"] and len(sys.argv) in (7, 8):
        sys.exit(runs(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]),
                      float(sys.argv[7]) if len(sys.argv) == 8 else None))
    sys.exit(__doc__)
