#!/usr/bin/python3
"""Drives the real launcher through its window: finds what it shows through the accessibility
interface (AT-SPI) and acts on it with real input events (xdotool) on the launcher's X display.

    launcher_driver.py tree  --pid PID                      the accessible tree, one JSON object a line
    launcher_driver.py wait  --pid PID --name NAME [--role ROLE] [--gone] [--timeout S]
    launcher_driver.py click --pid PID --name NAME [--role ROLE] [--timeout S]

NAME is an accessible name (a QML item's Accessible.name, a control's or a text's text); ROLE an
AT-SPI role name ("push button", "label", "page tab", ...). wait and click print the element found
as JSON and exit 0, or exit 1 with a message when it does not show before the time-out. Only
elements that are showing and have a size count: pages the window keeps loaded but hidden are
not found.

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the launcher's session, and the launcher started
with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Runs with Debian's python3 (python3-pyatspi).
"""

import argparse
import json
import subprocess
import sys
import time

import pyatspi


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception:  # an application that went away while listed
            continue
    return None


def describe(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        extents = [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        extents = None
    states = acc.getState()
    return {"name": acc.name or "", "role": acc.getRoleName(), "extents": extents,
            "showing": states.contains(pyatspi.STATE_SHOWING), "enabled": states.contains(pyatspi.STATE_ENABLED)}


def walk(acc, depth=0, limit=60):
    if acc is None or depth > limit:
        return
    yield depth, acc
    try:
        children = list(acc)
    except Exception:
        return
    for child in children:
        yield from walk(child, depth + 1, limit)


def visible(info):
    e = info["extents"]
    return info["showing"] and e is not None and e[2] > 0 and e[3] > 0


def find(pid, name, role):
    app = application(pid)
    if app is None:
        return None
    for _, acc in walk(app):
        try:
            if (acc.name or "") != name:
                continue
            info = describe(acc)
        except Exception:
            continue
        if role and info["role"] != role:
            continue
        if visible(info):
            return info
    return None


def wait_for(pid, name, role, timeout, gone=False):
    deadline = time.monotonic() + timeout
    while True:
        info = find(pid, name, role)
        if (info is None) == gone:
            return info if not gone else {"name": name, "gone": True}
        if time.monotonic() > deadline:
            return None
        time.sleep(0.25)


def click(info):
    x, y, w, h = info["extents"]
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["tree", "wait", "click"])
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--name")
    parser.add_argument("--role")
    parser.add_argument("--gone", action="store_true")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    if args.command == "tree":
        app = application(args.pid)
        if app is None:
            print("no accessible application with pid %d" % args.pid, file=sys.stderr)
            return 1
        for depth, acc in walk(app):
            try:
                print(json.dumps(dict(describe(acc), depth=depth), ensure_ascii=False))
            except Exception:
                continue
        return 0

    if not args.name:
        parser.error("--name is needed")
    info = wait_for(args.pid, args.name, args.role, args.timeout, args.gone)
    if info is None:
        print("%r (%s) did not %s within %ss" % (args.name, args.role or "any role",
                                                 "go" if args.gone else "show", args.timeout), file=sys.stderr)
        return 1
    if args.command == "click":
        click(info)
    print(json.dumps(info, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
