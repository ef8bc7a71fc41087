"""A throw-away qbittorrent-nox driven through its Web API, for the plugin's tests and bench.

    with Qbittorrent(path=[".../build/bin"]) as qbt:   # its own profile, Web UI on a free port
        qbt.install_plugin("/path/to/trawler_site1.py", name="trawler_site1")
        qbt.set_proxy("127.0.0.1", 8080)                # the proxy qBittorrent gives plugins
        job = qbt.search("ubuntu", plugin="enabled")
        status = qbt.wait_search(job)                   # "Stopped"
        results = qbt.results(job)

The client runs with a profile in a temporary directory (legal notice accepted, Web UI on
127.0.0.1 only) and stays on this machine's loopback: its BitTorrent session is bound to
`lo` / 127.0.0.1, DHT, LSD, PeX and port forwarding (UPnP / NAT-PMP) are off, and it fetches
no IP geolocation database; the start checks its log for the addresses it listens on
(127.0.0.1 and ::1 only). It logs in with the default account of qbittorrent-nox 4.5 (admin /
adminadmin) and keeps the session cookie: a search belongs to the session that started it.
Every wait is bounded; leaving the `with` block stops the client (SIGTERM, then SIGKILL) and
removes the profile.
"""

import http.cookiejar
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

CONFIG = """[LegalNotice]
Accepted=true

[BitTorrent]
Session\\Interface=lo
Session\\InterfaceName=lo
Session\\InterfaceAddress=127.0.0.1
Session\\DHTEnabled=false
Session\\LSDEnabled=false
Session\\PeXEnabled=false

[Network]
PortForwardingEnabled=false

[Preferences]
WebUI\\Address=127.0.0.1
WebUI\\Port={port}
WebUI\\LocalHostAuth=true
WebUI\\CSRFProtection=false
WebUI\\UseUPnP=false
Connection\\UPnP=false
Connection\\ResolvePeerCountries=false
Bittorrent\\DHT=false
Bittorrent\\LSD=false
Bittorrent\\PeX=false
"""
# The addresses the session may listen on, as its log names them.
LOOPBACK = ("127.0.0.1", "::1")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class QbittorrentError(AssertionError):
    pass


class Qbittorrent:
    def __init__(self, path=(), env=None, program="qbittorrent-nox"):
        self.profile = tempfile.mkdtemp(prefix="trawler-qbt-")
        self.port = free_port()
        config_dir = os.path.join(self.profile, "qBittorrent", "config")
        os.makedirs(config_dir)
        with open(os.path.join(config_dir, "qBittorrent.conf"), "w", encoding="utf-8") as f:
            f.write(CONFIG.format(port=self.port))
        environment = dict(os.environ if env is None else env)
        # The proxy of a search comes from qBittorrent's own setting, as for a user: nothing
        # of the test's environment reaches the plugin that way.
        for name in ("http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "no_proxy",
                     "NO_PROXY"):
            environment.pop(name, None)
        if path:
            environment["PATH"] = os.pathsep.join(list(path) + [environment.get("PATH", "")])
        environment["HOME"] = self.profile
        self.log = open(os.path.join(self.profile, "client.log"), "wb")
        self.process = subprocess.Popen([program, "--profile=" + self.profile],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT, env=environment,
                                        start_new_session=True)
        self.base = "http://127.0.0.1:%d/api/v2/" % self.port
        self.opener = urllib.request.build_opener(
            urllib.request.ProxyHandler({}),
            urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
        try:
            self._login()
            self._check_loopback()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- the Web API

    def call(self, method, data=None, timeout=10):
        """POSTs `data` (a dict) to api/v2/`method`; returns the body (bytes)."""
        body = urllib.parse.urlencode(data or {}).encode()
        request = urllib.request.Request(self.base + method, data=body,
                                         headers={"Referer": "http://127.0.0.1:%d" % self.port})
        try:
            with self.opener.open(request, timeout=timeout) as response:
                return response.read()
        except urllib.error.HTTPError as error:
            raise QbittorrentError("%s: HTTP %d %s" % (method, error.code, error.read()[:200]))

    def json(self, method, data=None):
        return json.loads(self.call(method, data) or b"null")

    def _login(self):
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None:
                raise QbittorrentError("qbittorrent-nox ended at start: " + self.log_text())
            try:
                answer = self.call("auth/login", {"username": "admin", "password": "adminadmin"})
                if answer.strip() == b"Ok.":
                    return
                raise QbittorrentError("login refused: %r" % answer)
            except (urllib.error.URLError, ConnectionError, socket.timeout):
                if time.monotonic() > deadline:
                    raise QbittorrentError("the Web UI did not answer within 30 s: " +
                                           self.log_text())
                time.sleep(0.2)

    def app_log(self):
        """The client's own log file (its Execution Log), "" while there is none."""
        path = os.path.join(self.profile, "qBittorrent", "data", "logs", "qbittorrent.log")
        try:
            with open(path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except FileNotFoundError:
            return ""

    def _check_loopback(self):
        """Waits until the session says where it listens; fails unless that is loopback only."""
        try:
            self.wait_until("the session to listen", lambda: "Successfully listening on IP" in
                            self.app_log(), 90)
        except QbittorrentError as error:
            raise QbittorrentError("%s; its log:\n%s" % (error, self.app_log()[-2000:])) from None
        for line in self.app_log().splitlines():
            if "listening on IP" not in line:
                continue
            # 'Successfully listening on IP. IP: "127.0.0.1". Port: ...' (the session) and
            # 'Web UI: Now listening on IP: 127.0.0.1, port: ...'
            address = re.search(r'IP: "?([0-9A-Fa-f:.]+?)"?[,.]? ', line)
            if address is None or address.group(1) not in LOOPBACK:
                raise QbittorrentError("qbittorrent-nox listens beyond loopback: " + line)

    def wait_until(self, what, condition, seconds=60, poll=0.1):
        deadline = time.monotonic() + seconds
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise QbittorrentError("gave up waiting for %s after %d s" % (what, seconds))
            time.sleep(poll)

    def plugins(self):
        return self.json("search/plugins")

    def install_plugin(self, path, name):
        """Installs the plugin from a local file and waits until it is listed."""
        self.call("search/installPlugin", {"sources": path})
        return self.wait_until("the plugin to be listed",
                               lambda: next((p for p in self.plugins() if p["name"] == name),
                                            None))

    def set_proxy(self, host, port):
        """An HTTP proxy for everything, searches included."""
        prefs = {"proxy_type": 1, "proxy_ip": host, "proxy_port": port,
                 "proxy_torrents_only": False, "proxy_auth_enabled": False}
        self.call("app/setPreferences", {"json": json.dumps(prefs)})

    def search(self, pattern, plugin="enabled", category="all"):
        return self.json("search/start", {"pattern": pattern, "plugins": plugin,
                                          "category": category})["id"]

    def status(self, job):
        return self.json("search/status", {"id": job})[0]

    def wait_search(self, job, seconds=120, poll=0.1):
        """Waits until search `job` has stopped, asking every `poll` seconds; returns its last
        status."""
        return self.wait_until("search %d to stop" % job,
                               lambda: (lambda s: s if s["status"] == "Stopped" else None)(
                                   self.status(job)), seconds, poll)

    def results(self, job):
        return self.json("search/results", {"id": job})["results"]

    def log_text(self):
        self.log.flush()
        with open(self.log.name, "rb") as f:
            return f.read().decode("utf-8", "replace")[-2000:]

    def close(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)
