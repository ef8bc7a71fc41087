#!/usr/bin/env python3
"""trawler-feed against the fixture sites: the Torznab answers (every one parsed by a real
XML parser), the cache, the /dl/ links, the API key rules, load and the end on SIGTERM.

Environment: TRAWLER_BUILD_DIR, the build tree (its bin/trawler-feed is run);
TRAWLER_SANITIZE, the sanitizers it was built with (memory is then not compared).
"""

import datetime
import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse

import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

from fixture_process import FixtureProcess  # noqa: E402
from feed_support import PROGRAM, FeedProcess, environment  # noqa: E402

TORZNAB = "{http://torznab.com/schemas/2015/feed}"
SEARCHES = {1: "http://engine1.example/search/", 2: "http://engine2.example/search/",
            3: "http://engine3.example/"}  # site 3: the front page POST begins each search


def parse(body):
    """The document (expat, behind ElementTree, raises on anything not well-formed)."""
    return ElementTree.fromstring(body)


def items(document):
    return document.findall("./channel/item")


def attrs(item):
    return {a.get("name"): a.get("value") for a in item.findall(TORZNAB + "attr")}


def searches(sites, site):
    """How many searches of `site` the fixture has recorded."""
    targets = sites.targets()
    if site == 3:
        return sum(1 for t in targets if t == SEARCHES[3])
    return sum(1 for t in targets if t.startswith(SEARCHES[site]))


class FeedTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = FixtureProcess()
        cls.feed = FeedProcess(cls.sites.proxy_url, "--timeout", "5")

    @classmethod
    def tearDownClass(cls):
        cls.feed.stop()
        cls.sites.stop()

    def setUp(self):
        self.sites.control("/__fixture/reset")

    def ask(self, path, feed=None):
        status, headers, body = (feed or self.feed).get(path)
        return status, headers, parse(body)

    def test_site_files_are_the_sites_it_serves(self):
        # A site added by a file (number 19: its /dl/ tokens carry a two-digit site with a 9),
        # and a broken file whose problem is logged once.
        folder = tempfile.mkdtemp(prefix="trawler-feed-sites-")
        with open(os.path.join(folder, "19.toml"), "w", encoding="utf-8") as f:
            f.write("format = 1\nid = 19\nname = '搜索引擎4'\nhosts = ['engine4.example']\n"
                    "request = 'one-page'\nsearch = '/search/{keyword}/{page}'\n"
                    "pattern = '<tr><td class=\"name\">(.*?)</td><td class=\"size\">(.*?)</td>"
                    "<td class=\"date\">(.*?)</td><td class=\"action\"><a href=\"(.*?)\" "
                    "title=\".*?\"'\ncolumns = { name = 1, size = 2, date = 3, link = 4 }\n"
                    "detail = 'link-after-host'\n"
                    "detail_between = ['this.select()\">', '</textarea>']\n")
        with open(os.path.join(folder, "5.toml"), "w", encoding="utf-8") as f:
            f.write("format = 1\nid = 5\nnmae = 'typo'\n")
        os.environ["TRAWLER_SITES_DIR"] = folder
        try:
            feed = FeedProcess(self.sites.proxy_url, "--timeout", "5")
        finally:
            del os.environ["TRAWLER_SITES_DIR"]
        try:
            status, _, document = self.ask("/sites/19/api?t=search&q=ubuntu", feed)
            self.assertEqual(status, 200)
            self.assertEqual([i.findtext("title") for i in items(document)],
                             ["ubuntu 第1页 第%d条" % i for i in (1, 2, 3)])
            self.assertTrue(all(i.findtext("comments").startswith(
                "http://engine4.example/detail/") for i in items(document)))
            link = items(document)[0].findtext("link")
            status, headers, _ = feed.get(link[len(feed.base):])
            self.assertEqual(status, 302)
            self.assertTrue(headers["location"].startswith("magnet:?xt=urn:btih:"), headers)
            _, _, everything = self.ask("/api?t=search&q=ubuntu", feed)
            self.assertEqual(len(items(everything)), 12)  # sites 1-4, three hits each
            # The broken file's problems, each once, naming file, line and column; the good
            # file has none.
            problems = [line for line in feed.log_lines() if line.startswith(folder)]
            self.assertIn(os.path.join(folder, "5.toml") + ":3:1: unknown key 'nmae'", problems)
            self.assertEqual(len(problems), len(set(problems)), feed.log_text())
            self.assertFalse([p for p in problems if "19.toml" in p], problems)
        finally:
            feed.stop()
            shutil.rmtree(folder, ignore_errors=True)

    def test_torznab_answers(self):
        year = datetime.date.today().year
        # (request, expected root, expected item titles or error code)
        full = ["ubuntu 第1页 第%d条" % i for i in (1, 2, 3)] * 3
        cases = [
            ("/api?t=search&q=ubuntu", "rss", full),
            ("/api?t=search", "rss", ["%d 第1页 第%d条" % (year, i) for i in (1, 2, 3)] * 3),
            ("/api?t=search&q=", "rss", ["%d 第1页 第%d条" % (year, i) for i in (1, 2, 3)] * 3),
            ("/api?t=search&q=ubuntu&limit=2&offset=1", "rss", full[1:3]),
            ("/api?t=search&q=ubuntu&limit=0", "rss", []),
            ("/api?t=search&q=ubuntu&offset=8", "rss", full[8:]),
            ("/api?t=search&q=ubuntu&offset=100", "rss", []),
            ("/api?t=search&q=ubuntu&limit=100000", "rss", full),
            ("/api?t=search&q=ubuntu&cat=8000", "rss", full),
            ("/api?t=search&q=ubuntu&cat=5000,8010", "rss", full),
            ("/api?t=search&q=ubuntu&cat=2000,5000", "rss", []),
            ("/sites/2/api?t=search&q=ubuntu", "rss", full[:3]),
            ("/api?t=search&q=%E4%B8%AD%E6%96%87", "rss", ["中文 第1页 第%d条" % i for i in (1, 2, 3)] * 3),
            ("/api?q=ubuntu", "error", "200"),
            ("/api?t=", "error", "200"),
            ("/api?t=tvsearch&q=x", "error", "202"),
            ("/api?t=movie", "error", "202"),
            ("/api?t=search&q=x&limit=-1", "error", "201"),
            ("/api?t=search&q=x&limit=ten", "error", "201"),
            ("/api?t=search&q=x&offset=1.5", "error", "201"),
            ("/api?t=search&q=x&cat=other", "error", "201"),
            ("/api?t=search&q=x&cat=8000,", "error", "201"),
            ("/api?t=search&q=%F0%9F%8E%AC", "error", "201"),  # an emoji: GBK cannot hold it
            ("/api?t=search&q=%FF%FE", "error", "201"),        # not UTF-8
            ("/api?t=search&q=" + "a" * 300, "error", "201"),
            ("/sites/3/api?t=nothing", "error", "202"),
        ]
        for path, root, expected in cases:
            with self.subTest(path=path):
                status, headers, document = self.ask(path)
                self.assertEqual(status, 200)
                self.assertEqual(document.tag, root)
                if root == "error":
                    self.assertEqual(document.get("code"), expected)
                    self.assertTrue(document.get("description"))
                    continue
                self.assertTrue(headers["content-type"].startswith("application/rss+xml"))
                self.assertEqual(document.get("version"), "2.0")
                self.assertEqual([i.findtext("title") for i in items(document)], expected)

    def test_caps(self):
        for path in ("/api?t=caps", "/sites/1/api?t=caps"):
            status, _, caps = self.ask(path)
            self.assertEqual(caps.tag, "caps")
            self.assertEqual(caps.find("server").get("version"), "1.3")
            self.assertEqual(caps.find("limits").attrib, {"default": "100", "max": "100"})
            search = caps.find("searching/search")
            self.assertEqual((search.get("available"), search.get("supportedParams")),
                             ("yes", "q"))
            self.assertEqual([(c.get("id"), c.get("name")) for c in caps.findall(
                "categories/category")], [("8000", "Other")])
        self.assertEqual(self.feed.get("/sites/4/api?t=caps")[0], 404)
        self.assertEqual(self.feed.get("/sites/x/api?t=caps")[0], 404)
        self.assertEqual(self.feed.get("/elsewhere")[0], 404)

    def test_items(self):
        _, _, document = self.ask("/api?t=search&q=items")
        channel = document.find("channel")
        self.assertTrue(channel.findtext("lastBuildDate"))
        found = items(document)
        self.assertEqual(len(found), 9)
        for item in found:
            enclosure = item.find("enclosure")
            self.assertEqual(enclosure.get("type"), "application/x-bittorrent")
            self.assertEqual(enclosure.get("url"), item.findtext("link"))
            self.assertEqual(item.find("guid").get("isPermaLink"), "false")
            self.assertEqual(attrs(item)["category"], "8000")
        first, site3 = found[0], found[6]
        # A site whose hits need their detail page: a /dl/ link on the feed itself.
        self.assertTrue(first.findtext("link").startswith(self.feed.base + "/dl/"))
        self.assertRegex(first.findtext("comments"),
                         r"^http://engine1\.example/detail/[0-9A-F]{40}\.html$")
        self.assertEqual(first.findtext("guid"), first.findtext("comments"))
        self.assertEqual(first.findtext("pubDate"), "Tue, 01 Dec 2026 00:00:00 +0000")
        self.assertEqual(attrs(first)["size"], "1181116006")  # 1.1 GB
        self.assertEqual(first.find("enclosure").get("length"), "1181116006")
        # A site whose link is the address: the magnet itself, named.
        link = site3.findtext("link")
        self.assertRegex(link, r"^magnet:\?xt=urn:btih:[0-9A-F]{40}&dn=items%20%E7%AC%AC1%E9%A1"
                               r"%B5%20%E7%AC%AC1%E6%9D%A1$")
        self.assertEqual(attrs(site3)["infohash"], link[20:60].lower())
        self.assertEqual(site3.findtext("guid"), link[20:60].lower())
        self.assertEqual(attrs(site3)["magneturl"], link)

    def test_same_hash_on_two_sites_served_once(self):
        # A mirror of site 3 given as the host of... the fixture names hashes by site, so the
        # same hit twice comes from one site listed twice: its hits are served once.
        _, _, once = self.ask("/sites/3/api?t=search&q=twice")
        _, _, both = self.ask("/api?t=search&q=twice")
        hashes = [attrs(i).get("infohash") for i in items(both) if "infohash" in attrs(i)]
        self.assertEqual(len(hashes), len(set(hashes)))
        self.assertEqual(hashes, [attrs(i)["infohash"] for i in items(once)])

    def test_hostile_pages_give_well_formed_answers(self):
        keyword = 'a<b&c]]>"\x01\x0b\x7f'
        cases = [("normal", "normal"), ("rawquote", "badutf8"), ("magnetdn", "page1mib")]
        for mode2, mode3 in cases:
            with self.subTest(modes=(mode2, mode3)):
                self.sites.control("/__fixture/reset")
                self.sites.control("/__fixture/mode?site=2&mode=" + mode2)
                self.sites.control("/__fixture/mode?site=3&mode=" + mode3)
                path = "/api?t=search&q=" + urllib.parse.quote(keyword + mode2 + mode3)
                status, _, document = self.ask(path)
                self.assertEqual(status, 200)
                titles = [i.findtext("title") for i in items(document)]
                self.assertTrue(titles)
                self.assertIn('a<b&c]]>"\x7f' + mode2 + mode3 + " 第1页 第1条", titles)
                for item in items(document):
                    for text in item.itertext():
                        self.assertNotIn("\x01", text)

    def test_magnets_named_unless_they_have_a_name(self):
        self.sites.control("/__fixture/mode?site=3&mode=magnetdn")
        _, _, document = self.ask("/sites/3/api?t=search&q=named")
        for item in items(document):
            link = item.findtext("link")
            self.assertEqual(link.count("dn="), 1, link)
            self.assertNotIn("named%20", link)

    def test_every_site_failing_is_error_900(self):
        for site in (1, 2, 3):
            self.sites.control("/__fixture/mode?site=%d&mode=reset" % site)
        _, _, document = self.ask("/api?t=search&q=down")
        self.assertEqual(document.tag, "error")
        self.assertEqual(document.get("code"), "900")
        for site in ("site 1", "site 2", "site 3"):
            self.assertIn(site, document.get("description"))
        # One site down: the others' items are served, the log names it.
        self.sites.control("/__fixture/reset")
        self.sites.control("/__fixture/mode?site=2&mode=reset")
        _, _, document = self.ask("/api?t=search&q=halfdown")
        self.assertEqual(len(items(document)), 6)
        self.assertIn("failed: site 2:", self.feed.log_lines()[-1])

    def test_cache(self):
        path = "/api?t=search&q=cached"
        answers = []

        def client():
            for _ in range(10):
                answers.append(self.feed.get(path))

        threads = [threading.Thread(target=client) for _ in range(10)]
        for t in threads:
            t.start()
        for t in threads:
            t.join(120)
        self.assertEqual(len(answers), 100)
        bodies = {body for _, _, body in answers}
        self.assertEqual(len(bodies), 1)  # lastBuildDate too stays as it was
        self.assertEqual([searches(self.sites, s) for s in (1, 2, 3)], [1, 1, 1])
        # A failing site is asked again on the next request; the others come from the cache.
        self.sites.control("/__fixture/mode?site=2&mode=reset")
        self.feed.get("/api?t=search&q=flaky")
        self.feed.get("/api?t=search&q=flaky")
        self.assertEqual([searches(self.sites, s) for s in (1, 2, 3)], [2, 3, 2])

    def test_cache_time_to_live(self):
        feed = FeedProcess(self.sites.proxy_url, "--cache-ttl", "1")
        try:
            feed.get("/api?t=search&q=ttl")
            feed.get("/api?t=search&q=ttl")
            self.assertEqual([searches(self.sites, s) for s in (1, 2, 3)], [1, 1, 1])
            time.sleep(1.5)
            _, _, first = feed.get("/api?t=search&q=ttl")
            feed.get("/api?t=search&q=ttl")
            self.assertEqual([searches(self.sites, s) for s in (1, 2, 3)], [2, 2, 2])
        finally:
            feed.stop()

    def test_last_build_date_changes_only_with_the_items(self):
        feed = FeedProcess(self.sites.proxy_url, "--cache-ttl", "0")
        try:
            def build_date():
                return parse(feed.get("/sites/1/api?t=search&q=dated")[2]).findtext(
                    "channel/lastBuildDate")
            first = build_date()
            time.sleep(1.1)
            self.assertEqual(build_date(), first)  # searched again, same items
            self.sites.control("/__fixture/mode?site=1&mode=normal&hits=2")
            time.sleep(1.1)
            self.assertNotEqual(build_date(), first)
        finally:
            feed.stop()

    def test_download_links(self):
        _, _, document = self.ask("/sites/1/api?t=search&q=fetch")
        link = items(document)[0].findtext("link")
        path = link[len(self.feed.base):]
        self.sites.control("/__fixture/reset")
        # Altered, cut or made-up tokens: 404, and no request leaves the feed.
        token = path[len("/dl/"):]
        payload, signature = token.rsplit(".", 1)
        flipped = ("0" if signature[0] != "0" else "1") + signature[1:]
        forged = ["/dl/" + payload + "." + flipped, "/dl/" + payload, "/dl/" + payload[1:] +
                  "." + signature, "/dl/", "/dl/x.y", "/dl/" + "A" * 5000 + "." + signature]
        for bad in forged:
            with self.subTest(path=bad[:60]):
                self.assertEqual(self.feed.get(bad)[0], 404)
        self.assertEqual(self.sites.targets(), [])
        status, headers, _ = self.feed.get(path)
        self.assertEqual(status, 302)
        self.assertRegex(headers["location"], r"^magnet:\?xt=urn:btih:[0-9A-F]{40}&dn=fetch%20"
                                              r"%E7%AC%AC1%E9%A1%B5%20%E7%AC%AC1%E6%9D%A1$")
        self.assertEqual(len(self.sites.targets()), 1)
        self.assertIn("/detail/", self.sites.targets()[0])

    def test_api_key(self):
        with tempfile.TemporaryDirectory() as folder:
            key_file = os.path.join(folder, "key")
            made = subprocess.run([PROGRAM, "--make-apikey", key_file], capture_output=True,
                                  timeout=10)
            self.assertEqual(made.returncode, 0)
            key = made.stdout.decode().strip()
            self.assertRegex(key, r"^[0-9a-f]{32}$")
            self.assertEqual(stat.S_IMODE(os.stat(key_file).st_mode), 0o600)
            with open(key_file) as f:
                self.assertEqual(f.read(), key + "\n")
            again = subprocess.run([PROGRAM, "--make-apikey", key_file], capture_output=True,
                                   timeout=10)
            self.assertNotEqual(again.returncode, 0)  # never overwrites a key
            feed = FeedProcess(self.sites.proxy_url, "--apikey-file", key_file)
            try:
                for query, code in (("t=caps", "100"), ("t=caps&apikey=" + key[:-1], "100"),
                                    ("t=search&q=k&apikey=" + key + "0", "100"),
                                    ("t=caps&apikey=" + key, None),
                                    ("t=search&q=k&apikey=" + key, None)):
                    with self.subTest(query=query):
                        document = parse(feed.get("/api?" + query)[2])
                        self.assertEqual(document.get("code"), code)
                self.assertNotIn(key, feed.log_text())  # keys stay out of the log
            finally:
                feed.stop()
            # Off loopback a key is required: one line saying how to make one.
            refused = subprocess.run([PROGRAM, "--listen", "0.0.0.0:0"], capture_output=True,
                                     timeout=10, env=environment(None))
            self.assertEqual(refused.returncode, 2)
            self.assertEqual(refused.stdout, b"")
            lines = refused.stderr.decode().splitlines()
            self.assertEqual(len(lines), 1)
            self.assertIn("trawler-feed --make-apikey FILE", lines[0])
            # A key of 16 to 256 printable ASCII characters, spaces around it dropped.
            for text, good in (("short", False), ("k" * 15, False), ("k" * 16, True),
                               (" " + "k" * 256 + "\t", True), ("k" * 257, False),
                               ("k" * 8 + " " + "k" * 8, False)):
                with self.subTest(key=text):
                    with open(key_file, "w") as f:
                        f.write(text + "\n")
                    if not good:
                        bad_key = subprocess.run([PROGRAM, "--listen", "127.0.0.1:0",
                                                  "--apikey-file", key_file],
                                                 capture_output=True, timeout=10)
                        self.assertEqual(bad_key.returncode, 2)
                        continue
                    feed = FeedProcess(self.sites.proxy_url, "--apikey-file", key_file)
                    try:
                        document = parse(feed.get("/api?t=caps&apikey=" + text.strip())[2])
                        self.assertIsNone(document.get("code"))
                    finally:
                        feed.stop()

    def test_bad_requests(self):
        for method in ("POST", "PUT", "DELETE"):
            status, headers, _ = self.feed.get("/api?t=caps", method=method)
            self.assertEqual(status, 405)
            self.assertEqual(headers["allow"], "GET, HEAD")
        status, _, body = self.feed.get("/api?t=caps", method="HEAD")
        self.assertEqual((status, body), (200, b""))
        status, _, _ = self.feed.get("/api?t=caps&x=" + "a" * 40000)
        self.assertGreaterEqual(status, 400)
        status, _, _ = self.feed.get("/api?t=caps", headers={"X-Big": "b" * 40000})
        self.assertGreaterEqual(status, 400)
        # Bytes that are no HTTP at all: the server lives on.
        with socket.create_connection(("127.0.0.1", self.feed.port), timeout=10) as s:
            s.sendall(b"\x00\xff\r\n\r\n")
            self.assertEqual(self.feed.get("/api?t=caps")[0], 200)

    def test_one_log_line_per_request(self):
        before = len(self.feed.log_lines())
        for path in ("/api?t=caps", "/api?t=search&q=logged", "/nothing", "/dl/x.y"):
            self.feed.get(path)
        lines = self.feed.log_lines()[before:]
        self.assertEqual(len(lines), 4)
        self.assertIn("GET /api?t=search&q=logged 200", lines[1])

    def test_load(self):
        feed = FeedProcess(self.sites.proxy_url)
        try:
            feed.get("/api?t=search&q=load")
            time.sleep(0.5)
            fds, rss = feed.open_fds(), feed.pid_status("VmRSS")
            failures = []

            def client(n):
                for i in range(40):
                    q = "load" if i % 4 else "load%d_%d" % (n, i)  # a quarter uncached
                    try:
                        status, _, body = feed.get("/api?t=search&q=" + q)
                        if status != 200 or len(items(parse(body))) != 9:
                            failures.append((q, status))
                    except Exception as error:  # noqa: BLE001 - every failure is counted
                        failures.append((q, repr(error)))

            threads = [threading.Thread(target=client, args=(n,)) for n in range(50)]
            for t in threads:
                t.start()
            for t in threads:
                t.join(300)
            self.assertEqual(failures, [])
            # Idle connections hold no worker from the others.
            idle = [socket.create_connection(("127.0.0.1", feed.port), timeout=10)
                    for _ in range(100)]
            try:
                self.assertEqual(feed.get("/api?t=search&q=load", timeout=10)[0], 200)
            finally:
                for s in idle:
                    s.close()
            # libmicrohttpd closes the sockets of ended connections when it next accepts one.
            deadline = time.monotonic() + 20
            while feed.open_fds() > fds and time.monotonic() < deadline:
                feed.get("/api?t=caps")
                time.sleep(0.2)
            self.assertLessEqual(feed.open_fds(), fds)
            # Sanitizer builds keep freed memory in quarantine: only plain builds are measured.
            if not os.environ.get("TRAWLER_SANITIZE"):
                self.assertLess(feed.pid_status("VmRSS"), rss + 32 * 1024)  # kB
        finally:
            feed.stop()

    def test_sigterm_ends_it_while_a_site_is_slow(self):
        feed = FeedProcess(self.sites.proxy_url)
        self.sites.control("/__fixture/mode?site=1&mode=slow&delay_ms=20000")
        waiting = threading.Thread(target=lambda: self._quietly(feed, "/api?t=search&q=slow"))
        waiting.start()
        time.sleep(0.5)
        self.assertLess(feed.stop(), 2.0)
        self.assertEqual(feed.process.returncode, 0)
        waiting.join(30)

    @staticmethod
    def _quietly(feed, path):
        try:
            feed.get(path, timeout=30)
        except OSError:
            pass


if __name__ == "__main__":
    unittest.main()
