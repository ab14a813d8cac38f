#!/usr/bin/env python3
"""Ends what an end-to-end session started and removes its folder.

    session_watch.py --stop-processes FOLDER
        at once: stops every process started with QUORENTIX_E2E_SESSION=FOLDER in its environment
        (the session bus, the accessibility bus launcher and its bus, the launcher, the products).
    session_watch.py --owner PID START FOLDER
        once the process PID with start time START (field 22 of /proc/PID/stat) is gone, while
        FOLDER is still there: the test program that owns the session ended without ending it
        (killed at its time limit, its hang guard). Stops the session's processes, then the demo
        servers of FOLDER/state, and removes FOLDER.

The session's processes are named by their environment, and each is signalled through a pidfd
opened before its environment was read, so a pid given out again is never signalled. Only a
folder named quorentix-e2e-* (not a link) is removed.
"""

import os
import shutil
import signal
import subprocess
import sys
import time

MARK = "QUORENTIX_E2E_SESSION"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start_time(pid):
    try:
        with open("/proc/%d/stat" % pid, "rb") as f:
            text = f.read().decode("ascii", "replace")
    except OSError:
        return None
    fields = text[text.rfind(")") + 2:].split()
    return fields[19] if len(fields) > 19 else None


def carriers(entry):
    """pidfds of the processes (other than this one) started with ENTRY in their environment."""
    found = []
    me = os.getpid()
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) in (me, 1):
            continue
        pid = int(name)
        try:
            fd = os.pidfd_open(pid)
        except OSError:
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                environ = f.read().split(b"\0")
        except OSError:
            environ = []
        if entry in environ:
            found.append(fd)
        else:
            os.close(fd)
    return found


def signal_all(fds, sig):
    for fd in fds:
        try:
            signal.pidfd_send_signal(fd, sig)
        except OSError:
            pass
        os.close(fd)


def stop_processes(folder):
    entry = ("%s=%s" % (MARK, folder)).encode()
    left = carriers(entry)
    if left:
        signal_all(left, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            left = carriers(entry)
            if not left:
                break
            for fd in left:
                os.close(fd)
            time.sleep(0.1)
        signal_all(carriers(entry), signal.SIGKILL)


def stop_session(folder):
    stop_processes(folder)
    state = os.path.join(folder, "state")
    if os.path.isdir(state):
        subprocess.run(["bash", os.path.join(HERE, "demo", "stop_demo.sh"), state],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if os.path.basename(folder.rstrip("/")).startswith("quorentix-e2e-") and not os.path.islink(folder):
        shutil.rmtree(folder, ignore_errors=True)


def main(argv):
    if len(argv) == 3 and argv[1] == "--stop-processes":
        stop_processes(os.path.abspath(argv[2]))
        return 0
    if len(argv) == 5 and argv[1] == "--owner":
        owner, owner_start, folder = int(argv[2]), argv[3], os.path.abspath(argv[4])
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(sig, signal.SIG_IGN)
        while start_time(owner) == owner_start and os.path.isdir(folder):
            time.sleep(0.5)
        if os.path.isdir(folder):
            stop_session(folder)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
