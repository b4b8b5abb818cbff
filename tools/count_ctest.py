#!/usr/bin/env python3
"""How many tests a CTest run ran, failed and skipped, from its JUnit file
(ctest --output-junit FILE), with the skipped ones named.

Usage: count_ctest.py JUNIT_FILE
Exit status 1 when the run ran no test (or the file cannot be read), else 0:
the run's own exit status says whether one failed.
"""
import sys
import xml.etree.ElementTree as ET


def main():
    try:
        cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError, IndexError) as e:
        print("no test results: %s" % e)
        return 1
    ran, failed, skipped = 0, 0, []
    for case in cases:
        status = case.get("status")
        if status in ("notrun", "disabled") or case.find("skipped") is not None:
            skipped.append(case.get("name"))
            continue
        ran += 1
        failed += status == "fail" or case.find("failure") is not None
    for name in sorted(skipped):
        print("skipped: " + name)
    print("tests run: %d, failed: %d, skipped: %d" % (ran, failed, len(skipped)))
    if ran == 0:
        print("no test ran")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
