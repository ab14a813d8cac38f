#!/usr/bin/env python3
"""Checks that ctest runs every test of the folder test programs exactly once.

The tests of a folder are compiled into one program and each test file's tests run as a ctest
test of their own, through a filter on the file's suites (tests/CMakeLists.txt). A suite that
the configure step did not see (declared through a macro, say) would then run under no filter:
this check lists each program's tests and fails on any that no filter, or more than one, selects.

    check_test_filters.py FILTERS_FILE
FILTERS_FILE holds one line per ctest test: <program path> <ctest name> <gtest filter>.
"""
import fnmatch
import subprocess
import sys


def listed_tests(program):
    out = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, check=True).stdout
    tests, suite = [], None
    for line in out.splitlines():
        if not line.strip() or line.startswith(("Running main", "QStandardPaths")):
            continue
        name = line.split("#")[0].strip()
        if not line.startswith(" "):
            suite = name
        elif suite:
            tests.append(suite + name)
    return tests


def main():
    filters = {}
    with open(sys.argv[1]) as f:
        for line in f:
            program, test, pattern = line.split()
            filters.setdefault(program, []).append((test, pattern.split(":")))
    failures = []
    for program, entries in sorted(filters.items()):
        for name in listed_tests(program):
            takers = [test for test, patterns in entries if any(fnmatch.fnmatchcase(name, p) for p in patterns)]
            if len(takers) != 1:
                failures.append("%s: %s is run by %s" % (program, name, ", ".join(takers) or "no ctest test"))
    for failure in failures:
        print(failure)
    print("%d programs checked, %d tests run by no test or by several" % (len(filters), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
