#!/usr/bin/env python3
"""Prints the version one build above a dotted version, no longer than it:

    next_version.py 1.0.1.96   ->  1.0.1.97
    next_version.py 1.0.1.99   ->  1.0.2.0

A number that would grow by a digit becomes 0 and carries one into the number before it, so the
result is always higher than the input and fits where the input's version stamp was (a compiled
program leaves only the length of its own version for the stamp). Exits 1 with a message when
no such version exists (every number is at its widest, "9.99" and the like).
"""

import sys


def next_version(version):
    parts = version.split(".")
    if not parts or not all(p.isdigit() for p in parts):
        raise ValueError("not a dotted version: %r" % version)
    for i in range(len(parts) - 1, -1, -1):
        bumped = str(int(parts[i]) + 1)
        if len(bumped) <= len(parts[i]):
            parts[i] = bumped
            return ".".join(parts)
        parts[i] = "0"
    raise ValueError("no higher version of the same length after %s" % version)


def main(argv):
    if len(argv) != 2:
        print("usage: next_version.py VERSION", file=sys.stderr)
        return 2
    try:
        print(next_version(argv[1]))
    except ValueError as error:
        print("next_version.py: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
