#!/usr/bin/env python3
"""Fixture HTTP(S) server for tests and the local demo update server.

Serves the files of one folder on a loopback address, honours Range requests, and on request
misbehaves the way real servers and networks do. Behaviours come from the query string of a
request or from a rules file (JSON) that is re-read whenever it changes:

    {"rules": [{"path": "/pkg.zip", "times": 1, "cutAfter": 1000},
               {"path": "/pkg.zip", "ignoreRange": true}]}

A rule applies to requests whose path (without query) equals "path" (or to every path when
"path" is missing or "*") and, when the rule names a "method" ("HEAD", "GET"), whose method is that one. "times" limits how many requests a rule serves; the first rule that
still applies wins. Behaviours (the same names work as query parameters, e.g. ?cutAfter=100):

    cutAfter=N      announce the full length, send only N body bytes, then drop the connection
    ignoreRange=1   answer 200 with the whole file even when a Range was asked for
    status=N        answer status N with a short text body
    redirect=URL    answer 302 with Location: URL
    rate=N          send at most N body bytes per second (in small chunks)
    delayMs=N       wait N ms before answering
    endless=1       answer 200 without a length and send bytes (the file's, over and over, or
                    blanks) until the client goes away; with rate=N a slow drip of N bytes a second;
                    with bodyBytes=N only N bytes, then the connection closes (a body that ends
                    where the connection does); with piece=N in pieces of N bytes, each sent
                    on its own
    endlessHeaders=1  answer a status line, then header lines without end (with rate=N, N
                    bytes of them a second)

Every request is appended to the log file (--log) as one JSON line with method, path, query,
range, status, the number of body bytes sent and the client's port (one port per connection),
once the request has been answered; the file <log>.in-flight holds the number of requests being
answered at the moment.
Connections are closed after every answer, as a plain server does; with --keep-alive a complete
file answer leaves the connection open for the client's next request, as nginx does. The port actually bound is written to
--port-file once the server listens (written to a temporary name, then renamed).

HTTPS: --tls-cert and --tls-key (PEM); make_test_ca.sh creates a test CA and server keys.
"""

import argparse
import email.utils
import http.server
import json
import os
import re
import socket
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

CHUNK = 16 * 1024


class Rules:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.mtime = None
        self.rules = []
        self.used = []

    def _reload(self):
        if not self.path:
            return
        try:
            st = os.stat(self.path)
            # The inode too: a file replaced by rename within one clock tick keeps its mtime.
            stamp = (st.st_ino, st.st_mtime_ns, st.st_size)
        except FileNotFoundError:
            stamp = None
        if stamp == self.mtime:
            return
        self.mtime = stamp
        rules = []
        if stamp is not None:
            try:
                with open(self.path, "r", encoding="utf-8") as f:
                    rules = json.load(f).get("rules", [])
            except (OSError, ValueError):
                rules = []
        self.rules = rules
        self.used = [0] * len(rules)

    def take(self, path, method):
        """Returns the behaviour of the first rule that matches and still has uses left."""
        with self.lock:
            self._reload()
            for i, rule in enumerate(self.rules):
                if rule.get("path", "*") not in ("*", path):
                    continue
                if rule.get("method", method).upper() != method:
                    continue
                times = rule.get("times")
                if times is not None and self.used[i] >= int(times):
                    continue
                self.used[i] += 1
                return rule
        return {}


def parse_range(header, size):
    """Returns (start, end) inclusive, None when absent or malformed, or 'unsatisfiable'."""
    if not header:
        return None
    m = re.fullmatch(r"\s*bytes\s*=\s*(\d*)\s*-\s*(\d*)\s*", header)
    if not m or (m.group(1) == "" and m.group(2) == ""):
        return None
    first, last = m.group(1), m.group(2)
    if first == "":
        length = int(last)
        if length == 0:
            return "unsatisfiable"
        return (max(0, size - length), size - 1) if size > 0 else "unsatisfiable"
    start = int(first)
    end = int(last) if last != "" else size - 1
    if start >= size or end < start:
        return "unsatisfiable"
    return (start, min(end, size - 1))


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "QuorentixFixture/1.0"
    protocol_version = "HTTP/1.1"

    def setup(self):
        if self.server.tls is not None:
            self.request.settimeout(10)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()

    def log_message(self, fmt, *args):  # quiet; the request log is written separately
        pass

    def _log(self, status, sent):
        path = self.server.request_log
        if not path:
            return
        parsed = urllib.parse.urlsplit(self.path)
        line = json.dumps({
            "method": self.command,
            "path": urllib.parse.unquote(parsed.path),
            "query": parsed.query,
            "range": self.headers.get("Range", ""),
            "status": status,
            "sent": sent,
            "peerPort": self.client_address[1],
        })
        with self.server.log_lock, open(path, "a", encoding="utf-8") as f:
            f.write(line + "\n")

    def _behaviour(self, path, query):
        rule = dict(self.server.rules.take(path, self.command))
        for key, values in urllib.parse.parse_qs(query).items():
            rule[key] = values[-1]
        return rule

    def _file_for(self, path):
        root = self.server.root
        full = os.path.realpath(os.path.join(root, path.lstrip("/")))
        if full != root and not full.startswith(root + os.sep):
            return None
        return full if os.path.isfile(full) else None

    def _simple(self, status, text, extra=None, body=True):
        data = (text + "\n").encode("utf-8")
        self.send_response(status)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.send_header("Connection", "close")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        sent = 0
        if body and self.command != "HEAD":
            self.wfile.write(data)
            sent = len(data)
        self.close_connection = True
        self._log(status, sent)

    def _serve(self):
        parsed = urllib.parse.urlsplit(self.path)
        path = urllib.parse.unquote(parsed.path)
        rule = self._behaviour(path, parsed.query)

        if "delayMs" in rule:
            time.sleep(int(rule["delayMs"]) / 1000.0)
        if "redirect" in rule:
            self._simple(302, "moved", {"Location": str(rule["redirect"])})
            return
        if "status" in rule:
            status = int(rule["status"])
            self._simple(status, "fixture error page for status %d" % status)
            return

        full = self._file_for(path)
        if str(rule.get("endlessHeaders", "")).lower() in ("1", "true", "yes"):
            self._endless_headers(int(rule.get("rate", 0)))
            return
        if str(rule.get("endless", "")).lower() in ("1", "true", "yes"):
            self._endless(full, int(rule.get("rate", 0)), int(rule.get("bodyBytes", 0)), int(rule.get("piece", 0)))
            return
        if full is None:
            self._simple(404, "not found")
            return
        size = os.path.getsize(full)
        ignore_range = str(rule.get("ignoreRange", "")).lower() in ("1", "true", "yes")
        wanted = None if ignore_range else parse_range(self.headers.get("Range"), size)
        if wanted == "unsatisfiable":
            self._simple(416, "range not satisfiable", {"Content-Range": "bytes */%d" % size})
            return

        if wanted is None:
            status, start, end = 200, 0, size - 1
        else:
            status, (start, end) = 206, wanted
        length = end - start + 1 if size > 0 else 0

        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("Accept-Ranges", "bytes")
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(full), usegmt=True))
        if status == 206:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, end, size))
        limit = length
        if "cutAfter" in rule:
            limit = min(limit, int(rule["cutAfter"]))
        keep = self.server.keep_alive and limit == length
        if not keep:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = not keep
        if self.command == "HEAD":
            self._log(status, 0)
            return

        rate = int(rule.get("rate", 0))
        sent = 0
        began = time.monotonic()
        try:
            with open(full, "rb") as f:
                f.seek(start)
                while sent < limit:
                    step = min(CHUNK, limit - sent)
                    if rate > 0:
                        step = min(step, max(1, rate // 10))
                        due = began + (sent + step) / rate
                        pause = due - time.monotonic()
                        if pause > 0:
                            time.sleep(pause)
                    data = f.read(step)
                    if not data:
                        break
                    self.wfile.write(data)
                    sent += len(data)
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        if sent < length:
            # Drop the connection the hard way so that the client sees a short body.
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass
        self._log(status, sent)

    def _endless_headers(self, rate=0):
        sent = 0
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            line = b"X-Filler: " + b"a" * 100 + b"\r\n"
            while True:
                self.wfile.write(line * 64)
                self.wfile.flush()
                sent += len(line) * 64
                if rate > 0:
                    time.sleep(len(line) * 64 / rate)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass
        self.close_connection = True
        self._log(200, sent)

    def _endless(self, full, rate=0, body_bytes=0, piece=0):
        block = b" " * CHUNK
        if full is not None:
            with open(full, "rb") as f:
                block = f.read() or block
        if piece > 0:
            block = (block * (piece // len(block) + 1))[:piece]
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        if rate > 0:
            # A drip: a few bytes ten times a second, never a pause long enough for a client's
            # "nothing arrives" time-out.
            step = max(1, rate // 10)
            block = (block * (step // len(block) + 1))[:step]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        sent = 0
        if self.command != "HEAD":
            try:
                while body_bytes <= 0 or sent < body_bytes:
                    data = block if body_bytes <= 0 else block[: body_bytes - sent]
                    self.wfile.write(data)
                    sent += len(data)
                    if rate > 0 or piece > 0:
                        self.wfile.flush()
                    if rate > 0:
                        time.sleep(len(block) / rate)
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
                pass
        self._log(200, sent)

    # The number of requests being answered stands in "<log>.in-flight": a request is logged only
    # once it has been answered, so a client that is done may read the log before its line is
    # there; a reader that waits for 0 there sees every request made before it looked.
    def _count_in_flight(self, step):
        path = self.server.request_log
        with self.server.log_lock:
            self.server.in_flight += step
            if path:
                temporary = path + ".in-flight.tmp"
                with open(temporary, "w", encoding="utf-8") as f:
                    f.write("%d\n" % self.server.in_flight)
                os.replace(temporary, path + ".in-flight")

    def _answer(self):
        self._count_in_flight(1)
        try:
            self._serve()
        finally:
            self._count_in_flight(-1)

    def do_GET(self):
        self._answer()

    def do_HEAD(self):
        self._answer()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, root, rules, request_log, tls, keep_alive=False):
        self.root = os.path.realpath(root)
        self.keep_alive = keep_alive
        self.rules = rules
        self.request_log = request_log
        self.log_lock = threading.Lock()
        self.in_flight = 0
        self.tls = tls
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = super().get_request()
        if self.tls is not None:
            # The handshake runs on the request's own thread (Handler.setup), so a client that
            # stalls it never blocks the accept loop.
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, addr

    def handle_error(self, request, client_address):
        pass  # a client that hangs up, or refuses our certificate, is expected in tests


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--root", required=True, help="folder to serve")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0, help="0 picks a free port")
    p.add_argument("--port-file", help="file that receives the bound port")
    p.add_argument("--rules", help="rules file (JSON), re-read when it changes")
    p.add_argument("--log", help="request log (one JSON line per request)")
    p.add_argument("--keep-alive", action="store_true", help="keep connections open after complete answers")
    p.add_argument("--tls-cert", help="server certificate chain (PEM); enables HTTPS")
    p.add_argument("--tls-key", help="server private key (PEM)")
    args = p.parse_args()

    tls = None
    if args.tls_cert:
        tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls.load_cert_chain(args.tls_cert, args.tls_key)

    server = Server((args.host, args.port), args.root, Rules(args.rules), args.log, tls, args.keep_alive)
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    else:
        print(port, flush=True)
    try:
        server.serve_forever(poll_interval=0.1)
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
