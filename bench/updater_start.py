#!/usr/bin/env python3
"""Times one updater run from outside: seconds from its start to its first log line on standard
output, to the line naming its own version, and to its exit.
    updater_start.py UPDATER [ARGUMENTS...]
prints "<first line s> <version line s> <exit s> <exit code>" ("-" for a line that never came)."""
import os
import subprocess
import sys
import time

VERSION_LINE = b"Updater version: "


def main():
    command = sys.argv[1:]
    if not command:
        sys.exit(__doc__)
    first = version = None
    t0 = time.monotonic()
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          stdin=subprocess.DEVNULL) as proc:
        for line in proc.stdout:
            now = time.monotonic() - t0
            if first is None:
                first = now
            if version is None and VERSION_LINE in line:
                version = now
        code = proc.wait()
    total = time.monotonic() - t0
    show = lambda s: "-" if s is None else "%.4f" % s
    print(show(first), show(version), "%.4f" % total, code)


if __name__ == "__main__":
    main()
