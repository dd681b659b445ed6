"""A small HTTP/HTTPS file server on 127.0.0.1 for tests, with scripted faults.

    server = FileServer(data)                  # serves `data` at /update.zip (any path)
    server.add_fault("cut", method="GET", range_from=500, after=100, times=3)
    server.start()
    url = server.url()                         # http://127.0.0.1:<port>/update.zip
    ...
    server.requests                            # [(method, path, range header or None), ...]
    server.wait_for_requests("HEAD", 1)        # True once that many HEAD requests arrived
    server.stop()

A rule matches by `method`, `path` and `range_from` (the first byte the Range
header asks for, or a (low, high) pair: low <= first byte < high).
Faults (first matching rule with times left applies to a request, then counts down):
    cut           send the headers, `after` body bytes, then close the connection
    stall         send the headers and `after` body bytes (default 0), then nothing for
                  `seconds`, then close
    stall_headers send nothing at all for `seconds`, then close
    no_length     answer without Content-Length (HEAD and GET)
    fake_length   claim Content-Length `length` (no body on HEAD)
    ignore_range  answer 200 with the whole file whatever Range says
    redirect      302 to `to` (a path on this server or a full URL)
    status        answer with `code` and a short body
    drip          send the body in `chunk`-byte pieces, `interval` seconds apart
Every server stops by itself after `lifetime` seconds.
"""
import http.server
import os
import re
import socket
import socketserver
import ssl
import subprocess
import threading
import time

_RANGE = re.compile(r"bytes=(\d+)-(\d*)$")


class _Rule:
    def __init__(self, kind, method=None, path=None, range_from=None, times=None, **options):
        self.kind = kind
        self.method = method
        self.path = path
        self.range_from = range_from
        self.times = times
        self.options = options

    def matches(self, method, path, start):
        if self.times is not None and self.times <= 0:
            return False
        if self.method is not None and self.method != method:
            return False
        if self.path is not None and self.path != path.split("?")[0]:
            return False
        if isinstance(self.range_from, tuple):
            if start is None or not (self.range_from[0] <= start < self.range_from[1]):
                return False
        elif self.range_from is not None and self.range_from != start:
            return False
        return True


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_HEAD(self):
        self._serve(head=True)

    def do_GET(self):
        self._serve(head=False)

    def _serve(self, head):
        srv = self.server.owner
        range_header = self.headers.get("Range")
        start = end = None
        if range_header:
            m = _RANGE.match(range_header.strip())
            if m:
                start = int(m.group(1))
                end = int(m.group(2)) if m.group(2) else None
        rule = srv._take_rule(self.command, self.path, start)
        srv._record(self.command, self.path, range_header)
        kind = rule.kind if rule else None
        opts = rule.options if rule else {}
        self.close_connection = True

        if kind == "stall_headers":
            srv._sleep(opts.get("seconds", 10))
            return
        if kind == "redirect":
            self.send_response(302)
            target = opts["to"]
            if target.startswith("/"):
                target = srv.url(target)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.send_header("Connection", "close")
            self.end_headers()
            return
        if kind == "status":
            body = b"status %d\n" % opts.get("code", 404)
            self.send_response(opts.get("code", 404))
            self.send_header("Content-Length", str(len(body)))
            self.send_header("Connection", "close")
            self.end_headers()
            if not head:
                self.wfile.write(body)
            return

        data = srv.data
        if start is not None and kind != "ignore_range" and start < len(data):
            last = len(data) - 1 if end is None else min(end, len(data) - 1)
            body = data[start:last + 1]
            self.send_response(206)
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, last, len(data)))
        else:
            body = data
            self.send_response(200)
        self.send_header("Accept-Ranges", "bytes")
        if kind == "fake_length":
            self.send_header("Content-Length", str(opts["length"]))
        elif kind != "no_length":
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if head:
            return
        try:
            if kind == "cut":
                self.wfile.write(body[:opts.get("after", 0)])
                self.wfile.flush()
            elif kind == "stall":
                self.wfile.write(body[:opts.get("after", 0)])
                self.wfile.flush()
                srv._sleep(opts.get("seconds", 10))
            elif kind == "drip":
                chunk = opts.get("chunk", 1024)
                interval = opts.get("interval", 0.1)
                for i in range(0, len(body), chunk):
                    if srv._stopped.is_set():
                        break
                    self.wfile.write(body[i:i + chunk])
                    self.wfile.flush()
                    srv._sleep(interval)
            else:
                self.wfile.write(body)
        except (ConnectionError, ssl.SSLError, OSError):
            pass


class _ThreadingServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        pass


class FileServer:
    def __init__(self, data, tls_cert=None, tls_key=None, lifetime=600):
        self.data = data
        self.requests = []
        self._rules = []
        self._lock = threading.Lock()
        self._arrived = threading.Condition(self._lock)
        self._stopped = threading.Event()
        self._httpd = _ThreadingServer(("127.0.0.1", 0), _Handler)
        self._httpd.owner = self
        self.scheme = "http"
        if tls_cert:
            ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            ctx.load_cert_chain(tls_cert, tls_key)
            self._httpd.socket = ctx.wrap_socket(self._httpd.socket, server_side=True)
            self.scheme = "https"
        self.port = self._httpd.server_address[1]
        self._lifetime = lifetime
        self._thread = None
        self._timer = None

    def add_fault(self, kind, **kwargs):
        with self._lock:
            self._rules.append(_Rule(kind, **kwargs))

    def clear_faults(self):
        with self._lock:
            self._rules = []

    def url(self, path="/update.zip", host="127.0.0.1"):
        return "%s://%s:%d%s" % (self.scheme, host, self.port, path)

    def ranges(self, method="GET"):
        return [r for m, _, r in self.requests if m == method]

    def wait_for_requests(self, method, count=1, timeout=60):
        """Waits until `count` requests of `method` have arrived; False after `timeout`
        seconds (a guard against a hang only)."""
        with self._arrived:
            return self._arrived.wait_for(lambda: len(self.ranges(method)) >= count, timeout)

    def start(self):
        self._thread = threading.Thread(target=self._httpd.serve_forever, kwargs={"poll_interval": 0.1},
                                        daemon=True)
        self._thread.start()
        self._timer = threading.Timer(self._lifetime, self.stop)
        self._timer.daemon = True
        self._timer.start()
        return self

    def stop(self):
        if self._stopped.is_set():
            return
        self._stopped.set()
        self._httpd.shutdown()
        self._httpd.server_close()
        if self._timer:
            self._timer.cancel()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def _take_rule(self, method, path, start):
        with self._lock:
            for rule in self._rules:
                if rule.matches(method, path, start):
                    if rule.times is not None:
                        rule.times -= 1
                    return rule
        return None

    def _record(self, method, path, range_header):
        with self._arrived:
            self.requests.append((method, path, range_header))
            self._arrived.notify_all()

    def _sleep(self, seconds):
        self._stopped.wait(seconds)


def closed_port():
    """A loopback port that nothing listens on."""
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def make_certificate(folder, name, ca_name=None, san="IP:127.0.0.1,DNS:localhost"):
    """Makes a CA `name` (ca_name None) or a server certificate for the names `san`
    signed by the CA `ca_name`, with the `openssl` command. Returns
    (certificate path, key path)."""
    folder = str(folder)
    cert = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    run = lambda *args: subprocess.run(["openssl", *args], check=True, capture_output=True, cwd=folder)
    if ca_name is None:
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
            "-subj", "/CN=" + name, "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        return cert, key
    csr = os.path.join(folder, name + ".csr")
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + san + "\nbasicConstraints=CA:FALSE\n"
                "extendedKeyUsage=serverAuth\n")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1")
    ca_cert = os.path.join(folder, ca_name + ".pem")
    ca_key = os.path.join(folder, ca_name + ".key")
    run("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
        "-days", "2", "-extfile", ext)
    return cert, key
