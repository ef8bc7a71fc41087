"""The fixture sites (tools/fixture_sites.py) as a child process, for Python tests.

    sites = FixtureProcess()            # starts the server on a free port of 127.0.0.1
    sites.proxy_url                     # "http://127.0.0.1:<port>", for http_proxy
    sites.control("/__fixture/reset")   # a control endpoint (POST), never through a proxy
    sites.requests()                    # [(head bytes, body bytes), ...] as received
    sites.stop()

    tls = FixtureProcess("--tls")       # also the HTTPS listeners (tools/README.md, HTTPS)
    tls.tls_url("/echo")                # "https://127.0.0.1:<tls_port>/echo", test CA
    tls.untrusted_tls_port              # a listener whose CA nobody trusts
    tls.ca_file                         # the test CA's PEM file, for TRAWLER_CA_FILE

The server also ends by itself when this process dies (its stdin is a pipe of ours).
"""

import os
import select
import subprocess
import sys
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
SERVER = os.path.join(HERE, "..", "..", "tools", "fixture_sites.py")
# Control calls talk to the server itself, whatever proxy the environment names.
_DIRECT = urllib.request.build_opener(urllib.request.ProxyHandler({}))


# The lines the server prints at start: "NAME value"; with --tls the TLS ones too.
_START_LINES = ("PORT",)
_TLS_START_LINES = ("TLS_PORT", "UNTRUSTED_TLS_PORT", "CA_FILE")


def start_server(*args):
    """Starts the server with `args`; returns (process, {"PORT": n, ...}): with --tls also
    "TLS_PORT" and "UNTRUSTED_TLS_PORT" (numbers) and "CA_FILE" (a path)."""
    process = subprocess.Popen([sys.executable, SERVER, *args], stdin=subprocess.PIPE,
                               stdout=subprocess.PIPE)
    wanted = _START_LINES + (_TLS_START_LINES if "--tls" in args else ())
    # Raw reads of the pipe: a buffered readline could swallow the later lines unseen.
    seen = b""
    values = {}
    deadline = time.monotonic() + 10
    while not all(name in values for name in wanted):
        ready, _, _ = select.select([process.stdout], [], [], max(0, deadline - time.monotonic()))
        chunk = os.read(process.stdout.fileno(), 4096) if ready else b""
        if not chunk:
            stop_server(process)
            raise AssertionError("fixture server did not start within 10 s: %r" % seen)
        seen += chunk
        for line in seen.decode(errors="replace").splitlines()[:seen.count(b"\n")]:
            name, _, value = line.partition(" ")
            values[name] = value if name == "CA_FILE" else int(value)
    return process, values


def stop_server(process):
    process.terminate()
    try:
        process.wait(5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    process.stdin.close()
    process.stdout.close()


def parse_records(data):
    """Splits what GET /__fixture/requests returns into (head, body) pairs."""
    records = []
    while data:
        line, _, data = data.partition(b"\n")
        head_length, body_length = (int(x) for x in line.split())
        records.append((data[:head_length], data[head_length:head_length + body_length]))
        data = data[head_length + body_length:]
    return records


class FixtureProcess:
    def __init__(self, *args):
        self.process, ports = start_server(*args)
        self.port = ports["PORT"]
        self.proxy_url = "http://127.0.0.1:%d" % self.port
        # With --tls: the HTTPS listeners and the test CA's file; otherwise None.
        self.tls_port = ports.get("TLS_PORT")
        self.untrusted_tls_port = ports.get("UNTRUSTED_TLS_PORT")
        self.ca_file = ports.get("CA_FILE")

    def tls_url(self, path):
        """"https://127.0.0.1:<tls_port>" + path: the listener the test CA vouches for."""
        return "https://127.0.0.1:%d%s" % (self.tls_port, path)

    def control(self, path, method="POST"):
        request = urllib.request.Request(self.proxy_url + path, method=method,
                                         data=b"" if method == "POST" else None)
        with _DIRECT.open(request, timeout=10) as response:
            return response.read()

    def requests(self):
        return parse_records(self.control("/__fixture/requests", method="GET"))

    def targets(self):
        """The request target of every record, in order."""
        return [head.split(b"\r\n", 1)[0].split(b" ")[1].decode("latin-1")
                for head, _ in self.requests()]

    def stop(self):
        if self.process is not None:
            stop_server(self.process)
            self.process = None
