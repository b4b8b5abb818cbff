#!/usr/bin/env python3
"""app/ keeps its rooms' include rules; the check finds every kind of breach."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import app_rooms  # noqa: E402


def tree(files):
    """A temporary app/ folder: {relative path: included app/ paths}."""
    folder = tempfile.TemporaryDirectory()
    for rel, includes in files.items():
        path = os.path.join(folder.name, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("".join(f'#include "app/{inc}"\n' for inc in includes))
    return folder


class AppRoomsTest(unittest.TestCase):
    def test_the_program_keeps_the_rules(self):
        self.assertEqual(app_rooms.check(os.path.join(ROOT, "app")), [])

    def test_breaches(self):
        base = {
            "frame/base.h": [], "frame/base.cpp": ["frame/base.h"],
            "project/doc.h": ["frame/base.h"], "project/doc.cpp": ["project/doc.h"],
            "device/dev.h": ["frame/base.h"], "device/dev.cpp": ["device/dev.h"],
            "device/job.h": [], "device/job_run.cpp": ["device/job.h", "device/dev.h"],
            "main.cpp": ["project/doc.h", "device/dev.h", "frame/base.h"],
        }
        cases = [
            ("clean", {}, None),
            ("frame includes the device room", {"frame/base.cpp": ["device/dev.h"]}, "frame/base.cpp (frame) includes device/dev.h"),
            ("frame includes the assembly", {"frame/up.cpp": ["app.h"], "app.h": []}, "frame/up.cpp (frame) includes app.h (assembly)"),
            ("device includes project", {"device/dev.cpp": ["project/doc.h"]}, "device/dev.cpp (device) includes project/doc.h"),
            ("project includes device", {"project/doc.cpp": ["device/dev.h"]}, "project/doc.cpp (project) includes device/dev.h"),
            # The document reaches its job only through a source named after it.
            ("circle through a part source", {"device/dev_jobs.cpp": ["device/job.h"]}, "circle of includes: device/dev.h -> device/job.h -> device/dev.h"),
            ("missing file", {"main.cpp": ["frame/gone.h"]}, "main.cpp: includes app/frame/gone.h, which does not exist"),
        ]
        for name, change, expected in cases:
            with self.subTest(name):
                files = dict(base, **change)
                with tree(files) as folder:
                    problems = app_rooms.check(folder, known=set(), known_circle=set())
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(p.startswith(expected) for p in problems), problems)

    def test_known_entries_must_still_hold(self):
        files = {"frame/a.h": [], "frame/a.cpp": ["frame/b.h"], "frame/b.h": [], "frame/b.cpp": ["frame/a.h"]}
        with tree(files) as folder:
            self.assertEqual(app_rooms.check(folder, known=set(), known_circle={("frame/a.h", "frame/b.h")}), [])
            self.assertIn("known include device/x.cpp -> project/y.h is gone: remove it from KNOWN",
                          app_rooms.check(folder, known={("device/x.cpp", "project/y.h")},
                                          known_circle={("frame/a.h", "frame/b.h")}))
            self.assertIn("known circle edge frame/b.h -> frame/c.h is gone: remove it from KNOWN_CIRCLE",
                          app_rooms.check(folder, known=set(),
                                          known_circle={("frame/a.h", "frame/b.h"), ("frame/b.h", "frame/c.h")}))


# A frame class whose destructor (its key function) the frame defines, so
# the frame's object holds its vtable.
APP_CLASS = "struct App { virtual ~App(); virtual void Start()%s; void Open(); };\n"


class AppRoomLinksTest(unittest.TestCase):
    def objects(self, folder, sources):
        """Compiles {relative path: source} below folder/app.dir; the object paths."""
        out = []
        for rel, text in sources.items():
            src = os.path.join(folder, "app.dir", rel)
            os.makedirs(os.path.dirname(src), exist_ok=True)
            with open(src, "w") as f:
                f.write(text)
            subprocess.run([self.cxx, "-c", src, "-o", src + ".o"], check=True)
            out.append(src + ".o")
        return out

    def setUp(self):
        self.cxx = shutil.which("c++") or shutil.which("g++") or shutil.which("clang++")
        if not self.cxx or not shutil.which("nm"):
            self.skipTest("no compiler or nm")

    def test_the_rooms_take_nothing_from_above_or_beside(self):
        frame = APP_CLASS + "App::~App() {}\n"
        cases = [
            # The frame declares Start; the assembly's class implements it.
            ("through the interface", {
                "frame/app.cpp": frame % " = 0",
                "main.cpp": APP_CLASS % " = 0" + "struct Main : App { void Start() override {} };\n"
                            "int main() { Main m; m.Start(); }\n"}, None),
            # The frame's vtable names a member only the assembly defines.
            ("member in the assembly", {
                "frame/app.cpp": frame % "",
                "main.cpp": APP_CLASS % "" + "void App::Start() {}\n"}, "frame/app.cpp.o takes App::Start()"),
            # The device room calls a member by name.
            ("call by name", {
                "frame/app.cpp": frame % " = 0",
                "device/job.cpp": APP_CLASS % " = 0" + "void Job(App& a) { a.Open(); }\n",
                "main.cpp": APP_CLASS % " = 0" + "void App::Open() {}\n"}, "device/job.cpp.o takes App::Open()"),
            # The project room reaches the device room beside it.
            ("room beside", {
                "device/doc.cpp": "bool DiscAtOnce() { return true; }\n",
                "project/win.cpp": "bool DiscAtOnce();\nbool Count() { return DiscAtOnce(); }\n"},
             "project/win.cpp.o takes DiscAtOnce(), which only device defines"),
            # What the rooms define themselves the assembly may define too
            # (inline functions); only what the assembly alone defines counts.
            ("defined in both", {
                "project/doc.cpp": "inline int Shared() { return 1; }\nint Doc() { return Shared(); }\n",
                "main.cpp": "inline int Shared() { return 1; }\nint Doc();\nint main() { return Shared() + Doc(); }\n"},
             None),
        ]
        for name, sources, expected in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                problems = app_rooms.check_links(self.objects(folder, sources))
                if expected is None:
                    self.assertEqual(problems, [])
                else:
                    self.assertTrue(any(p.startswith(expected) for p in problems), problems)


if __name__ == "__main__":
    unittest.main()
