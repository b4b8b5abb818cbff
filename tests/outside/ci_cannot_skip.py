"""A test that cannot run passes no CI by skipping.

On a machine that lacks a tool (here: PATH leads to every program but the
one hidden), a journey and a GoogleTest case that need it are skipped
without CI set, and fail naming the tool with CI=true, as CI sets it.

Usage: ci_cannot_skip.py JOURNEY GTEST_PROGRAM GTEST_CASE TOOL_OF_THE_CASE
"""
import os
import subprocess
import sys
import tempfile


def path_without(tool, folder):
    """A PATH of links to every program on PATH but tool."""
    for d in os.environ.get("PATH", "/usr/bin:/bin").split(":"):
        if not os.path.isdir(d):
            continue
        for name in os.listdir(d):
            link = os.path.join(folder, name)
            if name != tool and not os.path.lexists(link):
                os.symlink(os.path.join(d, name), link)
    return folder


def run(argv, path, ci):
    env = dict(os.environ, PATH=path)
    env.pop("CI", None)
    if ci:
        env["CI"] = "true"
    r = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
    return r.returncode, r.stdout.decode(errors="replace")


def expect(what, ok, output):
    if not ok:
        print("FAILED: %s; the output:\n%s" % (what, output))
        sys.exit(1)
    print("as expected: " + what)


def main():
    journey, program, case, tool = sys.argv[1:5]
    with tempfile.TemporaryDirectory(prefix="quillory_ci_") as tmp:
        for hidden, argv in (("xdotool", [sys.executable, journey]),
                             (tool, [program, "--gtest_filter=" + case])):
            folder = os.path.join(tmp, hidden)
            os.makedirs(folder)
            path = path_without(hidden, folder)
            name = os.path.basename(argv[-1])
            code, out = run(argv, path, ci=False)
            skipped = code == 77 or (code == 0 and "[  SKIPPED ]" in out)
            expect("%s without %s and without CI is skipped" % (name, hidden), skipped and hidden in out, out)
            code, out = run(argv, path, ci=True)
            expect("%s without %s and with CI=true fails naming it" % (name, hidden),
                   code not in (0, 77) and "cannot run, and CI may not skip" in out and hidden in out, out)


if __name__ == "__main__":
    main()
