#!/usr/bin/env python3
"""Runs a build tree's tests one test program at a time.

CTest starts one process for each GoogleTest case. Under the sanitizers most
of that time goes to starting and ending the processes, so this runner gives
each test program all of its cases in one process (the cases CTest lists for
it, so a program's disabled or filtered cases stay as CTest has them). Tests
that are not GoogleTest programs run as CTest runs them. Each test keeps its
working folder and environment from CTest.

The cases are counted one by one: how many ran, failed and were skipped
(a skipped case names what it lacked); a run in which no case ran fails.

Usage: run_test_programs.py BUILD_DIR [-j N] [-LE REGEX]
Exit status 0 when every program passed and some case ran, 1 otherwise.
"""
import argparse
import collections
import json
import os
import re
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor


# How many cases of a program labelled "tools" run in one process.
TOOL_CASES_A_PROCESS = 8


def properties(test):
    return {p["name"]: p["value"] for p in test.get("properties", [])}


def collect(build_dir, exclude):
    """The runs: (name, command, working folder, environment, timeout, cases,
    the exit status that means skipped or None)."""
    listing = subprocess.run(["ctest", "--test-dir", build_dir, "--show-only=json-v1"],
                             check=True, capture_output=True, text=True).stdout
    programs = collections.OrderedDict()
    runs = []
    for test in json.loads(listing)["tests"]:
        command = test.get("command")
        if not command:
            continue
        props = properties(test)
        labels = props.get("LABELS", [])
        if exclude and any(re.search(exclude, label) for label in labels):
            continue
        env = dict(item.split("=", 1) for item in props.get("ENVIRONMENT", []))
        cwd = props.get("WORKING_DIRECTORY", build_dir)
        timeout = float(props.get("TIMEOUT", 1500))
        case = next((a.split("=", 1)[1] for a in command if a.startswith("--gtest_filter=")), None)
        if case is None:
            skip = props.get("SKIP_RETURN_CODE")
            runs.append((test["name"], command, cwd, env, timeout, 1, None if skip is None else int(skip)))
            continue
        key = (command[0], cwd, tuple(sorted(env.items())))
        entry = programs.setdefault(key, {"cases": [], "extra": [a for a in command[1:]
                                                                  if not a.startswith("--gtest_filter=")],
                                          "timeouts": [], "tools": False})
        entry["cases"].append(case)
        entry["timeouts"].append(timeout)
        entry["tools"] |= "tools" in labels
    for (exe, cwd, env), entry in programs.items():
        # Cases that run outside tools (wodim, cdrdao, ...) spend their time
        # in those tools, not in starting the program: they run a few to a
        # process, side by side, so that no one program's cases decide the
        # phase's length.
        cases = entry["cases"]
        size = TOOL_CASES_A_PROCESS if entry["tools"] else len(cases)
        for first in range(0, len(cases), size):
            part = cases[first:first + size]
            command = [exe, "--gtest_filter=" + ":".join(part)] + entry["extra"]
            name = f"{os.path.basename(exe)} ({len(part)} cases)"
            if size < len(cases):
                name = f"{os.path.basename(exe)} (cases {first + 1} to {first + len(part)} of {len(cases)})"
            timeout = min(sum(entry["timeouts"][first:first + size]), 3600.0)
            runs.append((name, command, cwd, dict(env), timeout, len(part), None))
    return runs


def case_results(report):
    """The cases of a GoogleTest JSON report: (ran, failed, skipped names)."""
    try:
        with open(report) as f:
            suites = json.load(f).get("testsuites", [])
    except (OSError, ValueError):
        return None
    ran, failed, skipped = 0, 0, []
    for suite in suites:
        for case in suite.get("testsuite", []):
            if case.get("status") != "RUN":
                continue
            name = suite.get("name", "") + "." + case.get("name", "")
            if case.get("result") == "SKIPPED":
                skipped.append(name)
            else:
                ran += 1
                failed += bool(case.get("failures"))
    return ran, failed, skipped


def run(item):
    """Runs one program: its name, exit status, seconds, output and the
    counts of its cases (ran, failed, names of the skipped)."""
    name, command, cwd, env, timeout, cases, skip = item
    started = time.monotonic()
    gtest = any(a.startswith("--gtest_filter=") for a in command)
    with tempfile.TemporaryDirectory(prefix="quillory_cases_") as tmp:
        report = os.path.join(tmp, "report.json")
        if gtest:
            command = command + ["--gtest_output=json:" + report]
        try:
            done = subprocess.run(command, cwd=cwd, env={**os.environ, **env}, capture_output=True,
                                  text=True, errors="replace", timeout=timeout)
            code, output = done.returncode, done.stdout + done.stderr
        except subprocess.TimeoutExpired as expired:
            code = "timeout"
            output = (expired.stdout or b"").decode(errors="replace") if isinstance(expired.stdout, bytes) \
                else (expired.stdout or "")
        counted = case_results(report) if gtest else None
    if skip is not None and code == skip:
        code = "skipped"
    if counted is None:
        # No report (no GoogleTest program, or it ended early): the program
        # counts as its cases, all failed unless it passed.
        counted = (0, 0, [name]) if code == "skipped" else (cases, 0 if code == 0 else cases, [])
    return name, code, time.monotonic() - started, output, counted


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build_dir")
    parser.add_argument("-j", type=int, default=os.cpu_count() or 1)
    parser.add_argument("-LE", dest="exclude", default="")
    args = parser.parse_args()
    runs = collect(os.path.abspath(args.build_dir), args.exclude)
    # The programs with the most cases first, so that no long one starts last.
    runs.sort(key=lambda r: -r[5])
    failed = []
    skipped = 0
    cases_ran, cases_failed, cases_skipped = 0, 0, []
    with ThreadPoolExecutor(max(1, args.j)) as pool:
        for name, code, seconds, output, (ran, failing, skips) in pool.map(run, runs):
            status = "passed" if code == 0 else code if code == "skipped" else f"FAILED ({code})"
            print(f"{status:>14}  {seconds:7.1f} s  {name}", flush=True)
            skipped += code == "skipped"
            cases_ran += ran
            cases_failed += failing
            cases_skipped += skips
            if code not in (0, "skipped"):
                failed.append(name)
                print(output[-20000:], flush=True)
    print(f"{len(runs) - len(failed) - skipped} of {len(runs)} test programs passed, {skipped} skipped, "
          f"{len(failed)} failed")
    for name in sorted(cases_skipped):
        print("skipped: " + name)
    print(f"tests run: {cases_ran}, failed: {cases_failed}, skipped: {len(cases_skipped)}")
    if cases_ran == 0:
        print("no test ran")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
