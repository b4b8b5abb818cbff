"""bench_xping against the real program under a virtual X server: the idle
program answers every ping of its main window; stopped with SIGSTOP for
0.8 s it answers none for that long, and all of them again once it goes on.
Then the benchmark's whole outside run on a small folder, where the
accessibility bus tells when the project stands.

    test_xping.py BENCH_XPING QUILLORY_DE"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
BENCH = os.path.join(HERE, "..", "..", "bench", "open_folder")
sys.path.insert(0, BENCH)
sys.path.insert(0, os.path.join(HERE, "..", "outside"))
import outside  # noqa: E402
import outside_runs  # noqa: E402

STOPPED_MS = 800
# Stopped once the window is pinged, for STOPPED_MS; ready 0.4 s after it goes on.
STOP = "sleep 0.3; kill -STOP $XPING_PID; sleep %.1f; kill -CONT $XPING_PID; sleep 0.4" % (STOPPED_MS / 1000)


def missing(what):
    """Skipped without a tool, but never in CI."""
    print(("missing: " if os.environ.get("CI") else "skipped: ") + what + " is not installed")
    sys.exit(1 if os.environ.get("CI") else 77)


def need(*tools):
    for t in tools:
        if not (os.path.isabs(t) and os.access(t, os.X_OK)) and not shutil.which(t):
            missing(t)
    try:
        import pyatspi  # noqa: F401
    except ImportError:
        missing("python3-pyatspi")


def check(ok, what, output):
    if not ok:
        print("FAILED: %s\n%s" % (what, output))
        sys.exit(1)


def figures(output):
    out = {}
    for line in output.splitlines():
        key, _, value = line.partition(" ")
        if key != "window":
            out[key] = float(value)
    return out


def stopped_program(xping, program, tmp):
    procs = []
    try:
        env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS")}
        env.update(DISPLAY=outside_runs.start_x(procs), HOME=tmp, QUILLORY_HOME=os.path.join(tmp, "settings"),
                   QUILLORY_ASPI_SYSFS=os.path.join(tmp, "no-sysfs"), QT_QPA_PLATFORM="xcb",
                   XDG_RUNTIME_DIR=tmp, LANG="C.UTF-8")
        r = subprocess.run([xping, "--after", "400", "--timeout", "60", "--ready", STOP, "--", program], env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=80, cwd=tmp)
    finally:
        for p in procs:
            p.terminate()
            p.wait(10)
    out = r.stdout
    check(r.returncode == 0, "bench_xping exited with %d" % r.returncode, out)
    check('pinged 0x' in out and '"%s"' % outside.Desktop.TASK_WINDOW in out.split("pinged", 1)[1].splitlines()[0],
          "the main window is the one pinged", out)
    f = figures(out)
    check(0 < f["first_window_ms"] <= f["first_answer_ms"] < f["ready_ms"], "window, first answer, ready in order", out)
    check(f["pings"] > 20 and f["answered"] == f["pings"] and f["unanswered"] == 0,
          "every ping answered once the program goes on", out)
    check(f["longest_silence_ms"] >= STOPPED_MS - 50 and f["longest_answer_ms"] >= STOPPED_MS - 100,
          "the stop seen as a time without answers", out)
    check(f["after_pings"] > 5 and f["after_answered"] == f["after_pings"]
          and f["after_longest_silence_ms"] < STOPPED_MS - 100, "the program answers again after the stop", out)
    print(out)


def whole_run(xping, program, tmp):
    folder = os.path.join(tmp, "Ordner")
    os.makedirs(folder)
    for i in range(20):
        open(os.path.join(folder, "datei_%02d.txt" % i), "w").close()
    r = subprocess.run(["/usr/bin/python3", os.path.join(BENCH, "outside_runs.py"), "runs", program, xping, folder,
                        "1", "0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=80)
    check(r.returncode == 0 and re.search(r"status line [1-9][0-9]* MByte", r.stdout) and "project ready" in r.stdout,
          "the outside run finds the project ready by its status line", r.stdout)
    print(r.stdout)


def main():
    xping, program = sys.argv[1:3]
    need("Xvfb", "dbus-run-session", "/usr/libexec/at-spi-bus-launcher")
    tmp = tempfile.mkdtemp(prefix="quillory_xping_")
    try:
        stopped_program(xping, program, tmp)
        whole_run(xping, program, tmp)
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    print("passed")


if __name__ == "__main__":
    main()
