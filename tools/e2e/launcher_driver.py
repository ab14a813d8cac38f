#!/usr/bin/python3
"""Drives the real launcher through its window: finds what it shows through the accessibility
interface (AT-SPI) and acts on it with real input events (xdotool) on the launcher's X display.

    launcher_driver.py tree  --pid PID                      the accessible tree, one JSON object a line
    launcher_driver.py wait  --pid PID --name NAME [--role ROLE] [--within NAME] [--gone] [--timeout S]
    launcher_driver.py click --pid PID --name NAME [--role ROLE] [--within NAME] [--timeout S]
    launcher_driver.py type  --pid PID --name NAME [--role ROLE] [--within NAME] --text TEXT
    launcher_driver.py screenshot --out FILE.png           the whole X screen as PNG

NAME is an accessible name (a QML item's Accessible.name, a control's or a text's text); ROLE an
AT-SPI role name ("push button", "label", "page tab", ...). wait and click print the element found
as JSON and exit 0, or exit 1 with a message when it does not show before the time-out; wait
--selected waits until the element is also selected, --gone until no such element shows;
--within looks only inside the showing elements of that name (a product card, a dialog), the
first that holds the element counting; type clicks a text field, selects its text and types
TEXT in its place as the keyboard would. Only
elements that are showing and have a size count: pages the window keeps loaded but hidden are
not found. click waits until the element is enabled and keeps its place, then moves the pointer
to its centre and clicks there, as a user would.

Needs DISPLAY and DBUS_SESSION_BUS_ADDRESS of the launcher's session, and the launcher started
with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1. Runs with Debian's python3 (python3-pyatspi).
"""

import argparse
import collections
import ctypes
import json
import os
import struct
import subprocess
import sys
import time
import zlib

import pyatspi


# The calls to the application that failed during this run, by error: an element whose call
# fails is passed over as if it did not show, so a wait that ends without the element names them.
failed_calls = collections.Counter()


def note_failure(error):
    failed_calls["%s: %s" % (type(error).__name__, str(error).splitlines()[0][:160] if str(error) else "")] += 1


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except Exception as e:  # an application that went away while listed
            note_failure(e)
            continue
    return None


def describe(acc):
    extents = extents_of(acc)
    states = acc.getState()
    return {"name": acc.name or "", "role": acc.getRoleName(), "extents": extents,
            "showing": states.contains(pyatspi.STATE_SHOWING), "enabled": states.contains(pyatspi.STATE_ENABLED),
            "selected": states.contains(pyatspi.STATE_SELECTED)}


def walk(acc, depth=0, limit=60, showing_only=False):
    if acc is None or depth > limit:
        return
    yield depth, acc
    try:
        # What a hidden item holds is hidden too: searches skip the pages the window keeps loaded
        # (every element costs a round trip on the bus).
        if showing_only and depth > 0 and not acc.getState().contains(pyatspi.STATE_SHOWING):
            return
        children = list(acc)
    except Exception as e:
        note_failure(e)
        return
    for child in children:
        yield from walk(child, depth + 1, limit, showing_only)


def visible(info):
    e = info["extents"]
    return info["showing"] and e is not None and e[2] > 0 and e[3] > 0


def name_matches(actual, name):
    # A name ending in "*" matches by its start (the window title carries the version).
    if name.endswith("*"):
        return actual.startswith(name[:-1])
    return actual == name


def intersect(a, b):
    x, y = max(a[0], b[0]), max(a[1], b[1])
    right, bottom = min(a[0] + a[2], b[0] + b[2]), min(a[1] + a[3], b[1] + b[3])
    return [x, y, max(0, right - x), max(0, bottom - y)]


def extents_of(acc):
    try:
        box = acc.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        return None


def visible_part(acc, root):
    """What of acc's extents its ancestors up to root leave in sight. An element scrolled out of
    its list still tells its whole extents and "showing": a click at their centre would land on
    whatever covers that spot (the page header). Ancestors without a size of their own clip nothing."""
    box = extents_of(acc)
    parent = acc.parent
    while box is not None and parent is not None:
        outer = extents_of(parent)
        if outer is not None and outer[2] > 0 and outer[3] > 0:
            box = intersect(box, outer)
        if parent == root:
            break
        parent = parent.parent
    return box


def find_below(root, name, role):
    for _, acc in walk(root, showing_only=True):
        try:
            if not name_matches(acc.name or "", name):
                continue
            info = describe(acc)
            if role and info["role"] != role:
                continue
            if info["extents"] is not None:
                info["extents"] = visible_part(acc, application_of(root))
        except Exception as e:
            note_failure(e)
            continue
        if visible(info):
            return acc, info
    return None, None


def application_of(acc):
    """The application element above acc (acc itself when it is one)."""
    while acc is not None and acc.getRoleName() != "application":
        acc = acc.parent
    return acc


def find(pid, name, role, within=None):
    app = application(pid)
    if app is None:
        return None
    if not within:
        _, info = find_below(app, name, role)
        return info
    # Several cards show a button of the same name: the search stays inside the showing elements
    # named `within` (a card, a dialog); of several such (two copies of a product), the first that
    # holds the element.
    for _, acc in walk(app, showing_only=True):
        try:
            if not name_matches(acc.name or "", within) or not visible(describe(acc)):
                continue
        except Exception as e:
            note_failure(e)
            continue
        _, info = find_below(acc, name, role)
        if info is not None:
            return info
    return None


def wait_for(pid, name, role, timeout, gone=False, selected=False, within=None):
    deadline = time.monotonic() + timeout
    while True:
        info = find(pid, name, role, within)
        if selected and info is not None and not info["selected"]:
            info = None
        if (info is None) == gone:
            return info if not gone else {"name": name, "gone": True}
        if time.monotonic() > deadline:
            return None
        time.sleep(0.25)


def failure_report(pid, name, within, limit_seconds=60, limit_lines=80):
    """What the application's tree holds when a wait ends without the element: the elements of
    that name and of the container's name, showing or not, each container with what it holds,
    and the calls that failed on the way."""
    lines = []
    total = sum(failed_calls.values())
    if total:
        lines.append("%d calls to the application failed during the wait, most often (%dx) %s"
                     % (total, failed_calls.most_common(1)[0][1], failed_calls.most_common(1)[0][0]))
    app = application(pid)
    if app is None:
        return lines + ["no accessible application with pid %d" % pid]
    lines.append("the elements named %r%s now:" % (name, " or %r" % within if within else ""))
    deadline = time.monotonic() + limit_seconds
    for depth, acc in walk(app):
        if time.monotonic() > deadline or len(lines) > limit_lines:
            lines.append("  ... (cut short)")
            break
        try:
            own = acc.name or ""
            if not (name_matches(own, name) or (within and name_matches(own, within))):
                continue
            lines.append("  " + json.dumps(dict(describe(acc), depth=depth), ensure_ascii=False))
            if within and name_matches(own, within):
                for below, child in walk(acc, limit=8):
                    if below > 0 and len(lines) <= limit_lines:
                        lines.append("    " + json.dumps(dict(describe(child), depth=depth + below), ensure_ascii=False))
        except Exception as e:
            lines.append("  (failed: %s)" % e)
    return lines


def click(info):
    x, y, w, h = info["extents"]
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "1"], check=True)


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)), ("byte_order", ctypes.c_int),
                ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


def screenshot(out):
    """The root window of $DISPLAY (24 or 32 bits a pixel, as Xvfb gives it) written as an RGB PNG."""
    x = ctypes.cdll.LoadLibrary("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ctypes.c_ulong
    x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x.XGetImage.restype = ctypes.POINTER(XImage)
    x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                            ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
    x.XDisplayWidth.argtypes = x.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x.XOpenDisplay(None)
    if not display:
        raise SystemExit("cannot open the X display")
    try:
        width, height = x.XDisplayWidth(display, 0), x.XDisplayHeight(display, 0)
        image = x.XGetImage(display, x.XDefaultRootWindow(display), 0, 0, width, height, 0xFFFFFFFF, 2)  # ZPixmap
        if not image or image.contents.bits_per_pixel != 32:
            raise SystemExit("unexpected X image format")
        img = image.contents
        raw = ctypes.string_at(img.data, img.bytes_per_line * height)
        rows = []
        for y in range(height):
            line = raw[y * img.bytes_per_line: y * img.bytes_per_line + width * 4]
            rgb = bytearray(width * 3)
            rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]  # BGRX -> RGB
            rows.append(b"\0" + bytes(rgb))
        x.XFree(img.data)
        x.XFree(image)
    finally:
        x.XCloseDisplay(display)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
           + chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b""))
    tmp = out + ".writing"
    with open(tmp, "wb") as f:
        f.write(png)
    os.replace(tmp, out)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["tree", "wait", "click", "type", "screenshot"])
    parser.add_argument("--text")
    parser.add_argument("--pid", type=int)
    parser.add_argument("--out")
    parser.add_argument("--selected", action="store_true")
    parser.add_argument("--name")
    parser.add_argument("--role")
    parser.add_argument("--gone", action="store_true")
    parser.add_argument("--within")
    parser.add_argument("--timeout", type=float, default=60)
    args = parser.parse_args()

    if args.command == "screenshot":
        if not args.out:
            parser.error("--out is needed")
        screenshot(args.out)
        return 0
    if args.pid is None:
        parser.error("--pid is needed")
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
    info = wait_for(args.pid, args.name, args.role, args.timeout, args.gone, args.selected, args.within)
    if info is None:
        print("%r (%s%s) did not %s within %ss" % (args.name, args.role or "any role",
                                                   ", in %r" % args.within if args.within else "",
                                                   "go" if args.gone else "show", args.timeout), file=sys.stderr)
        print("\n".join(failure_report(args.pid, args.name, args.within)), file=sys.stderr)
        return 1
    if args.command == "type":
        if args.text is None:
            parser.error("--text is needed")
        click(info)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "ctrl+a"], check=True)
        subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "30", args.text], check=True)
    if args.command == "click":
        # A button that just appeared may still move (its row re-lays out as texts change) or be
        # disabled while its action runs: the click waits until it is enabled and stays put.
        deadline = time.monotonic() + args.timeout
        while True:
            time.sleep(0.3)
            again = find(args.pid, args.name, args.role, args.within)
            if again is not None and again["enabled"] and again["extents"] == info["extents"]:
                break
            if time.monotonic() > deadline:
                print("%r did not settle: %s" % (args.name, json.dumps(again)), file=sys.stderr)
                print("\n".join(failure_report(args.pid, args.name, args.within)), file=sys.stderr)
                return 1
            info = again or info
        click(info)
    print(json.dumps(info, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main())
