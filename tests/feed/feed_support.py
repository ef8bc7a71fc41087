"""trawler-feed as a child process, for the feed's tests and bench.

    feed = FeedProcess(proxy_url, "--cache-ttl", "60")   # listens on a free loopback port
    status, headers, body = feed.get("/api?t=caps")      # a direct request (no proxy)
    feed.stop()                                           # SIGTERM; returns the seconds it took

Its stderr (the log) is kept in a file: feed.log_lines().
"""

import http.client
import os
import re
import signal
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.environ.get("TRAWLER_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PROGRAM = os.path.join(BUILD, "bin", "trawler-feed")
LISTENING = re.compile(rb"listening on http://127\.0\.0\.1:(\d+)/api")


def environment(proxy_url):
    env = dict(os.environ)
    for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                 "NO_PROXY", "TRAWLER_HOSTS"):
        env.pop(name, None)
    if proxy_url:
        env["http_proxy"] = proxy_url
    return env


class FeedProcess:
    def __init__(self, proxy_url, *args):
        self.log = tempfile.NamedTemporaryFile(prefix="trawler-feed-", suffix=".log")
        self.process = subprocess.Popen([PROGRAM, "--listen", "127.0.0.1:0", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                        stderr=self.log, env=environment(proxy_url))
        line = self.process.stdout.readline()
        match = LISTENING.search(line)
        if not match:
            self.stop()
            raise AssertionError("trawler-feed did not start: %r %r" % (line, self.log_text()))
        self.port = int(match.group(1))
        self.base = "http://127.0.0.1:%d" % self.port

    def get(self, path, method="GET", headers=None, timeout=60):
        """One request on a connection of its own: (status, headers dict, body bytes)."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request(method, path, headers=headers or {})
            response = connection.getresponse()
            body = response.read()
            return response.status, {k.lower(): v for k, v in response.getheaders()}, body
        finally:
            connection.close()

    def log_text(self):
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def log_lines(self):
        return [line for line in self.log_text().splitlines() if line]

    def pid_status(self, field):
        with open("/proc/%d/status" % self.process.pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        return 0

    def open_fds(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

    def stop(self):
        """Sends SIGTERM and waits (at most 10 s); returns the seconds it took to end."""
        started = time.monotonic()
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process.stdout.close()
        return time.monotonic() - started
