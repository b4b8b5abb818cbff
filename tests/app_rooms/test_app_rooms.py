#!/usr/bin/env python3
"""app/ keeps its rooms' include rules; the check finds every kind of breach."""
import os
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


if __name__ == "__main__":
    unittest.main()
