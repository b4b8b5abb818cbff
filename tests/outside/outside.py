"""Runs the built program as a user does and watches it only from outside.

Each case gets its own virtual X server, its own session bus with the
accessibility bus on it, and its own HOME. The program is judged through
the accessibility tree (pyatspi), the keyboard (xdotool), screenshots of the
X server and the discs it writes to the virtual recorder.

Every wait has a deadline; a case that fails says what it waited for and
leaves a screenshot in the build folder.

A case about the user's own files (one whose mode forbids reading) runs as
an ordinary user: case(..., ordinary_user=True) runs the whole case as
"nobody" when the tests run as root, with the program's files copied into a
folder that user owns (also when an ordinary user runs the tests, so that a
case may change them).
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77
# A case ends itself (and everything it started) before the test's timeout.
CASE_SECONDS = 150
# The virtual recorder for cases that write: a drive whose fixation returns
# when the disc is closed (the default drive polls until it is ready, some
# seconds; test_responsive_write writes to it). The disc stays in the drive
# after the write dialog ejects it. Cases that do not write keep the default
# drive.
RECORDER = "[target 0]\nfolder=vrec/target0\nvendor=SONY\nproduct=CD-RW  CRX140E\npersonality=atapi\neject=same\n"
WRITING_DRIVE = "CRX140E"
DEFAULT_DRIVE = "CR-2801TE"
BUS_MARK = "QUILLORY_OUTSIDE_PRIVATE_BUS"
PROGRAM = "quillory_de"


class Failure(Exception):
    pass


def in_ci():
    """CI is set in the environment (to anything but "", "0" or "false")."""
    return os.environ.get("CI", "").lower() not in ("", "0", "false")


def skip(why):
    """A case that cannot run here (a tool, a mount or a bus is missing):
    skipped on a developer's machine; where CI is set it fails instead, so
    that a machine that lacks something never passes by skipping."""
    if in_ci():
        print("cannot run, and CI may not skip: " + why)
        sys.exit(1)
    print("skipped: " + why)
    sys.exit(SKIP)


def need_tools(*tools):
    for tool in tools:
        if not (os.path.isabs(tool) and os.access(tool, os.X_OK)) and not shutil.which(tool):
            skip(tool + " is not installed")


def private_bus(name=None, ordinary_user=False):
    """Runs this script again inside a private session bus (once); with
    ordinary_user, started as root, first as an ordinary user (see as_ordinary_user)."""
    need_tools("Xvfb", "dbus-run-session", "xdotool", "import", "/usr/libexec/at-spi-bus-launcher")
    try:
        import gi  # noqa: F401
        import pyatspi  # noqa: F401
    except ImportError:
        skip("python3-pyatspi is not installed")
    if ordinary_user and os.environ.get(USER_MARK) is None:
        sys.exit(as_ordinary_user(name))
    if os.environ.get(BUS_MARK) == "1":
        return
    env = dict(os.environ, **{BUS_MARK: "1"})
    os.execvpe("dbus-run-session", ["dbus-run-session", "--", sys.executable] + sys.argv, env)


# Ordinary user: root reads and writes files whose mode forbids it, so a case
# about such files runs as this user when the tests run as root (as in CI).
ORDINARY_USER = "nobody"
USER_MARK = "QUILLORY_OUTSIDE_USER_DIR"


def _runtime_files(bin_dir):
    """What the program needs beside it at run time: its own programs and
    libraries, its folders and data files (not the test and benchmark programs)."""
    for entry in sorted(os.listdir(bin_dir)):
        path = os.path.join(bin_dir, entry)
        if os.path.isdir(path) or not os.access(path, os.X_OK) or entry.startswith(("quillory", "libquillory")):
            yield entry


def _reachable(folder):
    """True when every user can pass through folder and the folders above it."""
    import stat
    folder = os.path.abspath(folder)
    while True:
        if not os.stat(folder).st_mode & stat.S_IXOTH:
            return False
        up = os.path.dirname(folder)
        if up == folder:
            return True
        folder = up


def as_ordinary_user(name):
    """Runs this script again as ORDINARY_USER (when started as root; else as
    the user who started it) and returns its exit code.

    The case gets a folder of its own that the user owns: the program's
    run-time files copied from the build (the build tree may lie where the
    user cannot reach it; the copy is still the built program, started as its
    main), the test scripts, and room for the case's HOME and temporary files.
    Logs and screenshots go to build/outside/<name>/, which the user owns.
    The folder is removed when the case passes and kept when it fails."""
    import pwd
    user = pwd.getpwnam(ORDINARY_USER) if os.geteuid() == 0 else pwd.getpwuid(os.geteuid())
    parent = tempfile.gettempdir()
    top = tempfile.mkdtemp(prefix="quillory_outside_%s_user_" % name, dir=parent if _reachable(parent) else "/tmp")
    programs = os.path.join(top, "bin")
    os.makedirs(programs)
    source = os.path.join(build_dir(), "bin")
    for entry in _runtime_files(source):
        path = os.path.join(source, entry)
        if os.path.isdir(path):
            shutil.copytree(path, os.path.join(programs, entry), symlinks=True)
        else:
            shutil.copy2(path, os.path.join(programs, entry), follow_symlinks=False)
    scripts = os.path.join(top, "scripts")
    os.makedirs(scripts)
    here = os.path.dirname(os.path.abspath(sys.argv[0]))
    for entry in os.listdir(here):
        if entry.endswith(".py"):
            shutil.copy2(os.path.join(here, entry), scripts)
    logs = os.path.join(out_dir(), name)
    if not _reachable(out_dir()):
        logs = os.path.join(top, "logs")
    shutil.rmtree(logs, ignore_errors=True)
    os.makedirs(logs)
    for folder in (top, logs) if os.geteuid() == 0 else ():
        for root, dirs, files in os.walk(folder):
            for entry in [root] + [os.path.join(root, e) for e in dirs + files]:
                os.lchown(entry, user.pw_uid, user.pw_gid)

    env = dict(os.environ, **{USER_MARK: top, "QUILLORY_OUTSIDE_LOGS": logs, "HOME": top, "TMPDIR": top,
                              "USER": user.pw_name, "LOGNAME": user.pw_name})
    env.pop("XDG_RUNTIME_DIR", None)
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    def drop():
        os.setsid()
        if os.geteuid() == 0:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
        _die_with_parent()  # after the change of user, which clears it

    script = os.path.join(scripts, os.path.basename(sys.argv[0]))
    child = subprocess.Popen([sys.executable, script] + sys.argv[1:], env=env, cwd=top, preexec_fn=drop)

    def stop(signum, frame):
        try:
            os.killpg(child.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    signal.signal(signal.SIGTERM, stop)
    code = child.wait()
    if code in (0, SKIP):
        shutil.rmtree(top, ignore_errors=True)
    else:
        print("ordinary user's case folder kept: " + top)
    return code


def is_ordinary_user():
    """True when this case runs as the ordinary user that as_ordinary_user set up."""
    return os.environ.get(USER_MARK) is not None


def build_dir():
    return os.environ["QUILLORY_BUILD_DIR"]


def out_dir():
    if is_ordinary_user():
        return os.environ["QUILLORY_OUTSIDE_LOGS"]
    d = os.path.join(build_dir(), "outside")
    os.makedirs(d, exist_ok=True)
    return d


def tool(name):
    """A program of the build; for the ordinary user its copy in the case's folder."""
    if is_ordinary_user():
        return os.path.join(os.environ[USER_MARK], "bin", name)
    return os.path.join(build_dir(), "bin", name)


def own_program(d):
    """The program in the case's own program folder (what it writes beside
    itself stays out of the build)."""
    import program_folder
    return program_folder.private(d.tmp, os.path.dirname(tool(PROGRAM)), PROGRAM)


def run(argv, **kw):
    """Runs an outside tool; its output, or a Failure that shows it."""
    r = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=kw.pop("timeout", 60), **kw)
    if r.returncode != 0:
        raise Failure("%s exited with %d:\n%s" % (" ".join(argv), r.returncode, r.stdout.decode(errors="replace")))
    return r.stdout.decode(errors="replace")


class _Fatal(Exception):
    """A failure found while polling that no more waiting can mend."""


def poll(what, probe, timeout=20.0, interval=0.2):
    """probe() until it returns something true; Failure naming `what` after the deadline."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            value = probe()
        except _Fatal as e:
            raise Failure(str(e))
        except Exception as e:  # the tree changes under us while windows come and go
            value, last = None, e
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("waited %.0f s for %s%s" % (timeout, what, " (last error: %s)" % last if last else ""))
        time.sleep(interval)


def _die_with_parent():
    """A child the case started ends with the case, however the case ends."""
    import ctypes
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG


class Desktop:
    """X server, accessibility bus and the program, for one case."""

    def __init__(self, name, recorder):
        self.name = name
        self.recorder = recorder
        self.DRIVE = WRITING_DRIVE if recorder else DEFAULT_DRIVE
        self.tmp = tempfile.mkdtemp(prefix="quillory_outside_%s_" % name)
        self.home = os.path.join(self.tmp, "home")
        os.makedirs(self.home)
        self.runtime = os.path.join(self.tmp, "run")
        os.makedirs(self.runtime, mode=0o700)
        self.procs = []
        self.program = None
        self.quitting = False
        self.display = None
        self.log = os.path.join(out_dir(), name + ".log")

    # -- life ------------------------------------------------------------
    def __enter__(self):
        signal.signal(signal.SIGALRM, self._too_long)
        signal.signal(signal.SIGTERM, self._too_long)
        signal.alarm(CASE_SECONDS)
        self._start_x()
        self.env = dict(os.environ)
        for k in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SESSION_MANAGER", "LC_ALL", "QUILLORY_HOME",
                  "QUILLORY_VREC_CONFIG"):
            self.env.pop(k, None)
        self.env.update(DISPLAY=self.display, HOME=self.home, XDG_RUNTIME_DIR=self.runtime, TMPDIR=self.tmp,
                        XDG_CONFIG_HOME=os.path.join(self.home, ".config"),
                        QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        LANG="C.UTF-8",
                        # Real recorders of this machine stay out of it: the
                        # virtual one is the only drive.
                        QUILLORY_ASPI_SYSFS=os.path.join(self.tmp, "no-sysfs"))
        os.environ.update(DISPLAY=self.display)
        self.procs.append(subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                           env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                           preexec_fn=_die_with_parent))
        self.config = os.path.join(self.home, ".config", "quillory_de")
        os.makedirs(self.config)
        if self.recorder:
            with open(os.path.join(self.config, "vrec.ini"), "w") as f:
                f.write(self.recorder)
        self.disc = os.path.join(self.config, "vrec", "target0")
        import pyatspi
        self.atspi = pyatspi
        return self

    def _too_long(self, signum, frame):
        # Reported and ended here: an exception raised from a signal handler
        # may land inside a library callback that swallows it.
        print("the case ran out of time (%s) in:" % ("timeout" if signum == signal.SIGALRM else "stopped"))
        traceback.print_stack(frame)
        self._fail()

    def _fail(self):
        """Screenshot, tree and log of a failed case; everything stopped; exit 1."""
        signal.alarm(0)
        shot = os.path.join(out_dir(), self.name + "-failed.png")
        try:
            self.screenshot(shot)
            print("screenshot of the failure: " + shot)
        except Exception as e:
            print("no screenshot: %s" % e)
        try:
            print("accessibility tree at the failure:\n" + self.dump())
        except Exception as e:
            print("no tree: %s" % e)
        self.stop()
        print("program log: " + self.log)
        print("case folder kept: " + self.tmp)
        sys.stdout.flush()
        os._exit(1)

    def __exit__(self, kind, value, tb):
        signal.alarm(0)
        if kind is not None and kind is not SystemExit:
            traceback.print_exception(kind, value, tb)
            self._fail()
        self.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)
        return False

    def _start_x(self):
        r, w = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x960x24", "-nolisten", "tcp",
                                      "-noreset"], pass_fds=(w,), preexec_fn=_die_with_parent, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        number = b""
        deadline = time.monotonic() + 20
        os.set_blocking(r, False)
        while not number.endswith(b"\n"):
            if time.monotonic() > deadline or self.xvfb.poll() is not None:
                raise Failure("the virtual X server did not start")
            try:
                chunk = os.read(r, 16)
                if not chunk and self.xvfb.poll() is not None:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(r)
        self.display = ":" + number.decode().strip()
        self.procs.append(self.xvfb)

    def window_manager(self):
        """Debian's openbox on this case's X server, for what only a window
        manager does (close requests from a title bar, Alt+F4). Waits until
        it has taken the screen."""
        need_tools("openbox", "xprop")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL, preexec_fn=_die_with_parent))

        def running():
            r = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env, stdout=subprocess.PIPE,
                               stderr=subprocess.DEVNULL, timeout=10)
            return b"window id" in r.stdout
        poll("the window manager to start", running, 20)

    def close_request(self, title):
        """The window manager's close request (Alt+F4) to the top-level window with this title."""
        ids = run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=self.env).split()
        check(ids, "no window %r on the screen" % title)
        subprocess.run(["xdotool", "windowactivate", "--sync", ids[0]], env=self.env, check=True, timeout=20)
        self.key("alt+F4")

    def start(self, *args, program=None, cwd=None):
        """Starts the program with the command line a user would type."""
        exe = program or own_program(self)
        if not os.access(exe, os.X_OK):
            raise Failure("the program was not built: " + exe)
        logf = open(self.log, "wb")
        self.program = subprocess.Popen([exe] + list(args), env=self.env, cwd=cwd or self.home,
                                        stdout=logf, stderr=subprocess.STDOUT, start_new_session=True,
                                        preexec_fn=_die_with_parent)
        self.procs.append(self.program)
        self.app = poll("the program on the accessibility bus", self._find_app, timeout=30)
        return self.app

    def _find_app(self):
        desktop = self.atspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            a = desktop.getChildAtIndex(i)
            if a is None:
                continue
            try:
                pid = a.get_process_id()
            except Exception:
                pid = None
            if pid == self.program.pid and a.childCount > 0:
                return a
        return None

    def wait_exit(self, timeout=20):
        poll("the program to end", lambda: self.program.poll() is not None, timeout)
        return self.program.returncode

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                try:
                    if p is self.program:
                        os.killpg(p.pid, signal.SIGTERM)
                    else:
                        p.terminate()
                    p.wait(5)
                except Exception:
                    try:
                        p.kill()
                        p.wait(5)
                    except Exception:
                        pass
        self.procs = []

    # -- the tree ----------------------------------------------------------
    @staticmethod
    def role(acc):
        return acc.getRoleName()

    def walk(self, root=None, showing_only=False):
        """Every accessible below root (the program when none)."""
        stack = [root or self.alive()]
        while stack:
            acc = stack.pop()
            if acc is None:
                continue
            yield acc
            try:
                n = acc.childCount
            except Exception:
                continue
            if n > 2000:  # a view with very many rows: its cells are not controls
                continue
            for i in reversed(range(n)):
                try:
                    child = acc.getChildAtIndex(i)
                except Exception:
                    continue
                if showing_only and child is not None and not self.showing(child):
                    continue
                stack.append(child)

    def showing(self, acc):
        try:
            return acc.getState().contains(self.atspi.STATE_SHOWING)
        except Exception:
            return False

    def find_all(self, role=None, name=None, root=None, showing=False):
        out = []
        for acc in self.walk(root, showing_only=showing):
            try:
                if role is not None and self.role(acc) != role:
                    continue
                if name is not None and (callable(name) and not name(acc.name) or not callable(name) and acc.name != name):
                    continue
            except Exception:
                continue
            out.append(acc)
        return out

    def find(self, role=None, name=None, root=None, timeout=15, showing=True, what=None):
        what = what or "%s %s" % (role or "accessible", "(any name)" if callable(name) else repr(name))
        return poll(what, lambda: next(iter(self.find_all(role, name, root, showing)), None), timeout)

    def alive(self):
        """The program's accessible again after it was busy and left the bus."""
        if self.program is not None and self.program.poll() is not None and not self.quitting:
            raise _Fatal("the program ended by itself with code %d (log: %s)" % (self.program.returncode, self.log))
        try:
            if self.app.childCount >= 0:
                return self.app
        except Exception:
            pass
        app = self._find_app()
        if app is not None:
            self.app = app
        return app

    def windows(self):
        """The program's top-level windows and dialogs that are on screen, by title."""
        out = {}
        if self.alive() is None:
            return out
        for i in range(self.app.childCount):
            w = self.app.getChildAtIndex(i)
            if w is not None and self.showing(w):
                out[w.name] = w
        return out

    def window(self, title, timeout=15, what=None):
        try:
            return poll(what or "the window %r" % title, lambda: self._window(title), timeout)
        except Failure as e:
            raise Failure("%s; open: %r" % (e, sorted(self.windows())))

    def _window(self, title):
        wins = self.windows()
        for name, w in wins.items():
            if title(name) if callable(title) else name == title:
                return w
        return None

    def no_window(self, title, timeout=15):
        poll("the window %r to close" % title, lambda: self._window(title) is None, timeout)

    def frame(self):
        """The task window."""
        return self.window(self.TASK_WINDOW)

    def texts(self, root):
        """The names and shown texts of everything visible below root."""
        out = []
        for acc in self.walk(root, showing_only=True):
            try:
                if acc.name:
                    out.append((self.role(acc), acc.name))
                ti = acc.queryText()
                t = ti.getText(0, -1)
                if t:
                    out.append((self.role(acc), t))
            except NotImplementedError:
                pass
            except Exception:
                pass
        return out

    def dump(self, root=None, depth=0, limit=1500):
        lines = []

        def rec(acc, d):
            if acc is None or len(lines) > limit:
                return
            try:
                states = acc.getState()
                flags = "" if states.contains(self.atspi.STATE_SHOWING) else " (hidden)"
                lines.append("%s%s %r%s" % ("  " * d, self.role(acc), acc.name, flags))
                if acc.childCount > 2000:
                    return
                for i in range(acc.childCount):
                    rec(acc.getChildAtIndex(i), d + 1)
            except Exception as e:
                lines.append("%s<%s>" % ("  " * d, e))
        rec(root or self.app, depth)
        return "\n".join(lines)

    # -- doing things --------------------------------------------------------
    def act(self, acc, action=None):
        """The accessible's action (its first one, or the one named): press, toggle, click."""
        ai = acc.queryAction()
        index = 0
        if action is not None:
            names = [ai.getName(i) for i in range(ai.nActions)]
            if action not in names:
                raise Failure("%r has no action %r (%s)" % (acc.name, action, names))
            index = names.index(action)
        try:
            ai.doAction(index)
        except Exception:
            # A press that opens a modal dialog answers only when the dialog
            # closes: the call times out while the program goes on.
            pass

    @staticmethod
    def label(name):
        """A menu entry's text without its shortcut."""
        return (name or "").split("\t")[0]

    def menu_bar(self, window=None, timeout=15):
        return self.child("menu bar", window or self.frame(), timeout)

    def child(self, role, parent, timeout=15):
        """The first direct child of parent with this role."""
        def first():
            for i in range(parent.childCount):
                c = parent.getChildAtIndex(i)
                if c is not None and self.role(c) == role:
                    return c
            return None
        return poll("%s in %r" % (role, parent.name), first, timeout)

    def menu_item(self, *path, window=None, timeout=15):
        """The entry at path, e.g. ("Projekt", "Neu"), in the task window's menu bar."""
        node = self.menu_bar(window, timeout)
        for name in path:
            node = self.find("menu item", lambda n, name=name: self.label(n) == name, root=node, timeout=timeout,
                             showing=False, what="the menu entry %r (menu bar: %r)" % (name, self._bar_names(window)))
        return node

    def _bar_names(self, window):
        try:
            bar = self.menu_bar(window, 1)
            return [self.label(bar.getChildAtIndex(i).name) for i in range(bar.childCount)]
        except Exception:
            return None

    def menu(self, *path, window=None, timeout=15):
        """Chooses a menu entry, as a click on it would."""
        node = self.menu_item(*path, window=window, timeout=timeout)
        poll("the menu entry %r to be enabled" % (path,), lambda: node.getState().contains(self.atspi.STATE_ENABLED),
             timeout)
        self.act(node)

    def menu_entries(self, *path, window=None):
        """The entries of a menu, by their texts without shortcuts."""
        node = self.menu_item(*path, window=window) if path else self.menu_bar(window)
        out = []
        for acc in self.walk(node):
            if acc is not node and self.role(acc) == "menu item" and self._parent_item(acc) == node:
                out.append(self.label(acc.name))
        return out

    def _parent_item(self, acc):
        p = acc.parent
        while p is not None and self.role(p) not in ("menu item", "menu bar"):
            p = p.parent
        return p

    def button(self, name, root=None, timeout=15):
        b = self.find("push button", name, root=root, timeout=timeout)
        poll("the button %r to be enabled" % name, lambda: b.getState().contains(self.atspi.STATE_ENABLED), timeout)
        self.act(b)

    def click(self, x, y, times=1):
        subprocess.run(["xdotool", "mousemove", str(int(x)), str(int(y)), "click", "--repeat", str(times),
                        "--delay", "80", "1"], env=self.env, check=True, timeout=20)

    def drag(self, x, y, to_x, to_y):
        """Presses the mouse at one point, moves it in steps and lets go at another."""
        argv = ["xdotool", "mousemove", str(int(x)), str(int(y)), "mousedown", "1"]
        for i in range(1, 6):
            argv += ["sleep", "0.05", "mousemove", str(int(x + (to_x - x) * i / 5)), str(int(y + (to_y - y) * i / 5))]
        argv += ["sleep", "0.1", "mouseup", "1"]
        subprocess.run(argv, env=self.env, check=True, timeout=20)

    @staticmethod
    def extents(acc):
        return acc.queryComponent().getExtents(0)  # screen coordinates

    def raise_window(self, frame):
        """Brings a window inside the task window to the front, as a click on its title does."""
        x, y, w, h = self.extents(frame)
        self.click(x + w // 2, y + 10)
        poll("the window %r to be active" % frame.name,
             lambda: frame.getState().contains(self.atspi.STATE_ACTIVE) or
             frame.getState().contains(self.atspi.STATE_FOCUSED), 10)

    def tree_view(self, frame):
        """The drawn tree of a project window: its largest view."""
        views = [a for a in self.find_all("filler", root=frame)
                 if a.getState().contains(self.atspi.STATE_FOCUSABLE)]
        return max(views, key=lambda a: self.extents(a)[2] * self.extents(a)[3])

    def click_row(self, frame, row, depth, times=1):
        """A click on the name of a row of a project window's tree (rows from 0, depth from 0)."""
        x, y, _, _ = self.extents(self.tree_view(frame))
        self.click(x + 76 + 20 * depth, y + 18 + 20 * row, times)

    def set_text(self, acc, text):
        et = acc.queryEditableText()
        et.setTextContents(text)

    def read_box(self, timeout=15):
        """Title and texts of the message box on screen."""
        box = poll("a message box", self._box, timeout)
        labels = [a.name for a in self.find_all("label", root=box) if a.name]
        return box.name, "\n".join(labels), box

    def _box(self):
        for w in self.windows().values():
            if self.role(w) == "alert":
                return w
        return None

    def answer_box(self, button, timeout=15):
        """Presses a button of the message box on screen; its text."""
        title, text, box = self.read_box(timeout)
        self.button(button, root=box)
        poll("the message box %r to close" % title, lambda: self._box() is None, timeout)
        return text

    # -- what a user does often ----------------------------------------------
    TASK_WINDOW = "Morvane Quillory 2.0"

    def started(self, timeout=40):
        """Waits until the start-up is over: the start-up picture gone, a
        project and the device window open. The titles of the windows inside
        the task window."""
        def done():
            if set(self.windows()) != {self.TASK_WINDOW}:
                return None
            frames = [f.name for f in self.find_all("frame")]
            if any(self.DRIVE in n for n in frames) and any(n.startswith("PROJEKT") for n in frames):
                return frames
            return None
        return poll("the end of the start-up (a project and the device window, no start-up picture)", done, timeout)


    def start_with_recorder(self, recorder, drive, folder):
        """The program started (again) with another recorder: its vrec.ini section,
        the drive's product name as the device window shows it, and the disc's
        folder below vrec/."""
        with open(os.path.join(self.config, "vrec.ini"), "w") as f:
            f.write(recorder)
        self.DRIVE = drive
        self.disc = os.path.join(self.config, "vrec", folder)
        self.quitting = False
        self.start()
        self.started()

    def audio_project(self, waves):
        """A new project of one audio track per WAV file, added through the menu."""
        frame = self.new_project()
        for path in waves:
            self.menu("Bearbeiten", "Audio-Track einfügen ...")
            self.file_dialog("Audiotrack hinzufügen", path)
        return frame

    def projects(self):
        return [f for f in self.find_all("frame") if f.name.startswith("PROJEKT")]

    def new_project(self):
        """Projekt | Neu, "Leeres Projekt" in the new-job chooser: the new
        project's window, in front."""
        before = {f.name for f in self.projects()}
        self.menu("Projekt", "Neu")
        self.button("Leeres Projekt")
        frame = poll("a new project window", lambda: next((f for f in self.projects() if f.name not in before), None))
        self.raise_window(frame)
        return frame

    def data_project(self, paths):
        """A new project with an ISO track whose root folder gets the files
        at paths, each through Bearbeiten | Datei einfügen ...: the project's
        window."""
        frame = self.new_project()
        self.menu("Bearbeiten", "ISO-Track einfügen")
        self.click_row(frame, 2, 2)
        for path in paths:
            self.menu("Bearbeiten", "Datei einfügen ...")
            self.file_dialog("Datei aufnehmen", path)
        return frame

    def import_playlist(self, playlist, copy):
        """Strg+N, "MP3-Playliste importieren" in the new-job chooser, the
        playlist and the name of its cleaned copy in the two file dialogs:
        the new project's window, in front, and the bytes of the copy.
        Strg+N and the chooser's mnemonic come from the keyboard: an action
        called over the accessibility bus waits for the whole job behind it
        (both file dialogs), and a call that waits that long is sent once
        more, which would open the chooser a second time."""
        before = {f.name for f in self.projects()}
        self.key("ctrl+n")
        self.window("Neues Projekt erstellen")
        self.key("alt+m")
        self.file_dialog("Importieren Playlist-Datei", playlist)
        self.file_dialog("Speichern temporären Playlist-Datei", copy, button="Speichern")
        frame = poll("the playlist's project window",
                     lambda: next((f for f in self.projects() if f.name not in before), None))
        self.raise_window(frame)
        with open(copy, "rb") as f:
            return frame, f.read()

    def file_dialog(self, title, path, button="Öffnen", timeout=15):
        """Qt's file dialog: the path typed as its file name, then the button."""
        dialog = self.window(lambda n: n.startswith(title), timeout, what="the file dialog %r" % title)
        field = self.find("text", "Dateiname:", root=dialog)
        self.set_text(field, path)
        poll("the file name %r in the dialog" % path, lambda: field.queryText().getText(0, -1) == path, timeout)
        self.button(button, root=dialog)
        self.no_window(dialog.name, timeout)

    SETTINGS = "Systemeinstellungen"

    def choose_recorder(self, place):
        """Werkzeuge | Einstellungen, the recorder list set to the drive at
        place ("HOST0 ID1") by the keyboard, as a user does, OK. The listed
        entries."""
        self.menu("Werkzeuge", "Einstellungen...")
        dialog = self.window(self.SETTINGS)
        combo = self.find("combo box", root=dialog)
        entries = [c.name for c in self.walk(combo) if self.role(c) == "list item"]
        index = next((i for i, e in enumerate(entries) if e.startswith(place + " ")), None)
        check(index is not None, "the settings list no drive at %s: %r" % (place, entries))
        # A click opens the list; the keyboard picks the entry.
        x, y, w, h = self.extents(combo)
        self.click(x + w // 2, y + h // 2)
        poll("the recorder list to open",
             lambda: [c for c in self.walk(combo) if self.role(c) == "list" and self.showing(c)])
        self.key("Home", *(["Down"] * index), "Return")
        poll("the entry %r to be chosen" % place, lambda: (combo.name or "").startswith(place + " "), 10)
        self.button("OK", root=dialog)
        self.no_window(self.SETTINGS)
        return entries

    WRITE_DIALOG = "CD schreiben "

    def set_check(self, dialog, name, checked):
        box = self.find("check box", name, root=dialog)
        if box.getState().contains(self.atspi.STATE_CHECKED) != checked:
            self.act(box, "Toggle")
        poll("%r to be %s" % (name, "checked" if checked else "unchecked"),
             lambda: box.getState().contains(self.atspi.STATE_CHECKED) == checked, 10)

    def write_dialog(self, timeout=20):
        return self.window(self.WRITE_DIALOG, timeout)

    WRITE_DONE = "Schreibvorgang abgeschlossen"

    def write(self, dialog, fixate=True, multisession=False, timeout=90):
        """Real mode, the choices given, Schreiben; waits for the dialog to report the
        finished write with its close button, and closes it."""
        self.set_check(dialog, "Testmodus", False)
        self.set_check(dialog, "Fixieren", fixate)
        self.set_check(dialog, "Multisession", multisession)
        self.button("Schreiben", root=dialog)
        self.write_finished(dialog, timeout)
        self.button("Schließen", root=dialog)
        self.no_window(self.WRITE_DIALOG)

    def write_finished(self, dialog, timeout=90):
        """Waits until the write dialog says the write is done and offers only its close button."""
        def over():
            if self._box() is not None:
                raise Failure("the write ended with a message: %s" % (self.read_box(1)[1],))
            if self.WRITE_DIALOG not in self.windows():
                raise Failure("the write dialog closed without its outcome")
            names = {(self.role(a), a.name) for a in self.walk(dialog, showing_only=True)}
            return ("label", self.WRITE_DONE) in names and ("push button", "Schließen") in names \
                and ("push button", "Schreiben") not in names

        poll("the write dialog to say %r with a close button" % self.WRITE_DONE, lambda: self._checked(over),
             timeout, interval=0.5)

    @staticmethod
    def _checked(probe):
        try:
            return probe()
        except Failure as e:
            raise _Fatal(str(e))

    def quit(self, timeout=20):
        """Projekt | Ende; every question about unsaved projects answered "Verwerfen"."""
        self.menu("Projekt", "Ende")
        self.quitting = True
        deadline = time.monotonic() + timeout
        while self.program.poll() is None:
            if time.monotonic() > deadline:
                raise Failure("the program did not end after Projekt | Ende")
            box = self._box() if self.alive() is not None else None
            if box is not None:
                self.button("Verwerfen", root=box)
            time.sleep(0.3)
        check(self.program.returncode == 0, "the program ended with %d" % self.program.returncode)

    def restart_swapping_discs(self):
        """The program started again (after quit) with a recorder whose tray,
        once ejected, stays open until the next disc is pushed in, and that
        disc is blank: a user changing discs for a copy."""
        with open(os.path.join(self.config, "vrec.ini"), "w") as f:
            f.write(self.recorder.replace("eject=same", "eject=blank\nautoload=0\nswap_ms=0"))
        self.quitting = False
        self.start()
        self.started()

    def check_data_disc(self, files):
        """The disc in the drive is closed and holds one data track with exactly these files."""
        shown = self.show_disc()
        check("complete" in shown and "track 1 mode1" in shown and "track 2" not in shown,
              "one closed data track expected:\n" + shown)
        disc = iso_files(os.path.join(self.export_disc(), "disc-track01.iso"))
        check(disc == files, "the disc holds %s, expected %s" % (sorted(disc), sorted(files)))

    def export_disc(self, name="disc"):
        """The disc in the virtual recorder as BIN/CUE (and ISO per data track), by the tool beside the program."""
        out = os.path.join(self.tmp, "export")
        shutil.rmtree(out, ignore_errors=True)
        run([tool("quillory-vrec"), "export", self.disc, out, name])
        return out

    def show_disc(self):
        return run([tool("quillory-vrec"), "show", self.disc])

    def focused(self, root=None):
        """The control that has the keyboard focus below root (the program when
        none), or None: the innermost one (an active window counts as focused too)."""
        found = None
        for acc in self.walk(root, showing_only=True):
            try:
                if acc.getState().contains(self.atspi.STATE_FOCUSED):
                    found = acc
            except Exception:
                continue
        return found

    def key_to(self, name, root=None, key="Tab", limit=20):
        """Presses key until the control named name has the keyboard focus, as a
        keyboard user moves through a window; the control."""
        for _ in range(limit):
            try:
                acc = poll("a control with the keyboard focus", lambda: self.focused(root), 5)
            except Failure:
                acc = None
            if acc is not None and acc.name == name:
                return acc
            self.key(key)
            time.sleep(0.2)
        raise Failure("%s never brought the keyboard focus to %r (it rests on %r)"
                      % (key, name, getattr(self.focused(root), "name", None)))

    def unnamed_controls(self, root):
        """The controls below root a user reaches with the keyboard that a
        screen reader announces without a name: (role, parent's name)."""
        out = []
        for acc in self.walk(root, showing_only=True):
            try:
                if acc is root or not acc.getState().contains(self.atspi.STATE_FOCUSABLE):
                    continue
                role = self.role(acc)
                # Rows and cells of a list are named by their text; parts of a
                # control (a scroll bar) are not reached by Tab.
                if role in ("list item", "table cell", "scroll bar", "menu item", "page tab"):
                    continue
                if not (acc.name or "").strip():
                    out.append((role, acc.parent.name if acc.parent is not None else None))
            except Exception:
                continue
        return out

    def choose_radio(self, dialog, name, others):
        """Chooses a radio button through its accessibility action, as a screen
        reader does; it alone of its group is then checked."""
        radio = self.find("radio button", name, root=dialog, what="the radio button %r" % name)
        self.act(radio, "Toggle")
        group = [self.find("radio button", n, root=dialog) for n in others]
        poll("%r alone of %r to be checked" % (name, others),
             lambda: radio.getState().contains(self.atspi.STATE_CHECKED) and
             not any(r.getState().contains(self.atspi.STATE_CHECKED) for r in group), 10)

    def key(self, *keys):
        subprocess.run(["xdotool", "key", "--clearmodifiers"] + list(keys), env=self.env, check=True, timeout=20)

    def type(self, text):
        subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "20", text], env=self.env, check=True,
                       timeout=60)

    def screenshot(self, path):
        subprocess.run(["import", "-display", self.display, "-window", "root", path], env=self.env, check=True,
                       timeout=30, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return path


def check(cond, message):
    if not cond:
        raise Failure(message)


def case(name, body, recorder=RECORDER, ordinary_user=False):
    """Runs body(desktop) as one case: exit 0 when it passes, 1 with a report when not.
    ordinary_user: the whole case (X server, buses, the program) runs as an
    ordinary user, also when the tests run as root (as_ordinary_user)."""
    private_bus(name, ordinary_user)
    with Desktop(name, recorder) as d:
        body(d)
    print("passed: " + name)
    return 0


def write_files(root, files):
    """Makes files: {relative path: bytes}."""
    for rel, data in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def read_tree(root):
    """Every file below root by relative path, with its bytes."""
    out = {}
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            with open(path, "rb") as f:
                out[os.path.relpath(path, root)] = f.read()
    return out


def pattern(size, seed):
    """Bytes that differ from file to file and from block to block."""
    return bytes((i * 7 + seed * 31 + (i >> 11)) & 0xFF for i in range(size))


def peer_env(d):
    """The environment in which wodim or cdrdao reach the case's virtual
    recorder as /dev/sg0, through the SG interposer; skips the case where the
    tools or the interposer are missing."""
    need_tools("wodim", "xorriso")
    interposer = tool("libquillory_vrec_sg_interposer.so")
    if not os.path.exists(interposer):
        skip("this build has no SG interposer for wodim")
    with open(os.path.join(build_dir(), "CMakeCache.txt")) as f:
        if "QUILLORY_SANITIZE:BOOL=ON" in f.read():
            skip("an interposer built with AddressSanitizer cannot be loaded into wodim")
    return dict(os.environ, LD_PRELOAD=interposer, QUILLORY_VREC_CONFIG=os.path.join(d.config, "vrec.ini"))


def iso_files(iso):
    """The files of an ISO image as xorriso extracts them."""
    need_tools("xorriso")
    out = iso + ".files"
    shutil.rmtree(out, ignore_errors=True)
    run(["xorriso", "-osirrox", "on", "-indev", iso, "-extract", "/", out])
    return read_tree(out)
