#!/usr/bin/env python3
"""The qBittorrent search plugins on their own: the plugin modules as the build writes them
(one per site), a stand-in for qBittorrent's prettyPrinter, and the real trawler-cli against
the fixture sites.

Environment: TRAWLER_BUILD_DIR, the build tree (bin/trawler-cli,
share/trawler/qbittorrent/trawler_site{1,2,3}.py).
"""

import contextlib
import importlib.util
import io
import os
import re
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from fixture_process import FixtureProcess  # noqa: E402

BUILD = os.environ.get("TRAWLER_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
CLI = os.path.join(BUILD, "bin", "trawler-cli")
PLUGINS = os.path.join(BUILD, "share", "trawler", "qbittorrent")
# The sizes of the fixture's hits 1-3 ("1.1 GB" ...) in bytes, as trawler-cli's CSV has them.
SIZES = {1: "1181116006", 2: "1288490189", 3: "1395864371"}
HASH = r"[0-9A-F]{40}"


def load_plugin(site):
    name = "trawler_site%d" % site
    spec = importlib.util.spec_from_file_location(name, os.path.join(PLUGINS, name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


plugins = {site: load_plugin(site) for site in (1, 2, 3)}


def engine(site, printer=None):
    module = plugins[site]
    return getattr(module, "trawler_site%d" % site)(printer=printer or (lambda _: None))


def quoted(text):
    return urllib.parse.quote(text, safe="")


class PluginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = FixtureProcess()

    @classmethod
    def tearDownClass(cls):
        cls.sites.stop()

    def setUp(self):
        self.sites.control("/__fixture/reset")
        self.environment = dict(os.environ)
        os.environ.update({"http_proxy": self.sites.proxy_url, "TRAWLER_CLI": CLI})
        for name in ("no_proxy", "TRAWLER_HOSTS", "TRAWLER_PLUGIN_MAGNETS"):
            os.environ.pop(name, None)

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.environment)

    def search(self, site, what):
        """The records site `site`'s plugin hands to prettyPrinter, what it wrote to stderr,
        and what search() raised (None when nothing)."""
        printed = []
        errors = io.StringIO()
        raised = None
        with contextlib.redirect_stderr(errors):
            try:
                engine(site, printed.append).search(what, "all")
            except Exception as error:  # noqa: BLE001 - what a plugin raises is the subject
                raised = error
        return printed, errors.getvalue(), raised

    def targets(self):
        """The request targets the fixture sites received, in order."""
        return [head.split(b"\r\n", 1)[0].split(b" ")[1].decode()
                for head, _ in self.sites.requests()]

    def download(self, site, info):
        out = io.StringIO()
        errors = io.StringIO()
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(errors):
            engine(site).download_torrent(info)
        return out.getvalue(), errors.getvalue()

    def test_each_plugin_shows_its_sites_hits_of_three_pages_without_detail_requests(self):
        # qBittorrent hands the keyword over percent-encoded once.
        keyword = "中文"
        for site in (1, 2, 3):
            with self.subTest(site=site):
                self.sites.control("/__fixture/reset")
                printed, errors, raised = self.search(site, quoted(keyword))
                self.assertIsNone(raised, errors)
                self.assertEqual(len(printed), 9, errors)
                self.assertEqual(sorted(r["name"] for r in printed), sorted(
                    "中文 第%d页 第%d条" % (page, i) for page in (1, 2, 3) for i in (1, 2, 3)))
                url = "http://engine%d.example" % site
                for record in printed:
                    self.assertEqual(sorted(record), sorted(
                        ["link", "name", "size", "seeds", "leech", "engine_url", "desc_link"]))
                    # The exact byte count, the same as trawler-cli's CSV.
                    self.assertEqual(record["size"], SIZES[int(record["name"][-2])])
                    self.assertEqual((record["seeds"], record["leech"]), (-1, -1))
                    self.assertEqual(record["engine_url"], url)
                    dn = "&dn=" + quoted(record["name"])
                    if site == 3:
                        # The link is the address, with the name; the description is the
                        # result page the hit is on.
                        self.assertRegex(record["link"], r"^magnet:\?xt=urn:btih:%s%s$" % (
                            HASH, re.escape(dn)))
                        page = record["name"].split("第")[1][0]
                        self.assertRegex(record["desc_link"],
                                         r"^%s/search/[0-9a-f]{8}/%s/0\.html$" % (url, page))
                    else:
                        # The detail page, absolute, with the name for the address that
                        # download_torrent makes of it.
                        self.assertRegex(record["desc_link"], r"^%s/detail/%s\.html$" % (url, HASH))
                        self.assertEqual(record["link"],
                                         record["desc_link"] + "#dn=" + quoted(record["name"]))
                targets = self.targets()
                self.assertEqual([t for t in targets if "/detail/" in t], [])
                pages = [t for t in targets if "/search/" in t]
                self.assertEqual(len(pages), 3, targets)

    def test_the_keyword_is_decoded_exactly_once(self):
        for typed in ("%41", "a b", "100%", "a+b"):
            with self.subTest(typed=typed):
                printed, errors, _ = self.search(1, urllib.parse.quote(typed))
                self.assertIn(typed + " 第1页 第1条", [r["name"] for r in printed], errors)

    def test_magnets_up_front_with_names_and_the_detail_page_where_none(self):
        os.environ["TRAWLER_PLUGIN_MAGNETS"] = "1"
        self.sites.control("/__fixture/mode?site=2&mode=slow&delay_ms=50")
        printed, errors, raised = self.search(2, "abc")
        self.assertIsNone(raised, errors)
        self.assertEqual(len(printed), 9)
        # 3 result pages and 9 detail pages, at most 4 requests of the site at a time.
        self.assertEqual(len([t for t in self.targets() if "/detail/" in t]), 9)
        busiest = {line.split()[0]: int(line.split()[1]) for line in
                   self.sites.control("/__fixture/concurrency", "GET").decode().splitlines()}
        self.assertEqual(busiest["2"], 4)
        for record in printed:
            self.assertRegex(record["link"], r"^magnet:\?xt=urn:btih:%s&dn=%s$" % (
                record["desc_link"][-45:-5], quoted(record["name"])))
        # A magnet that has a name keeps it.
        self.sites.control("/__fixture/reset")
        self.sites.control("/__fixture/mode?site=2&mode=magnetdn")
        printed, _, _ = self.search(2, "abc")
        for record in printed:
            self.assertRegex(record["link"], r"&dn=file-[0-9A-F]{8}&tr=[^&]*$")
            self.assertEqual(record["link"].count("dn="), 1)
        # Detail pages without an address: the hit's detail page, never its relative link.
        self.sites.control("/__fixture/reset")
        self.sites.control("/__fixture/mode?site=2&mode=nomarker")
        printed, errors, _ = self.search(2, "abc")
        self.assertEqual(len(printed), 9, errors)
        for record in printed:
            self.assertRegex(record["link"], r"^http://engine2\.example/detail/%s\.html#dn=" % HASH)

    def test_no_hits_gives_no_results_and_no_failure(self):
        self.sites.control("/__fixture/mode?site=1&mode=foreign")
        printed, errors, raised = self.search(1, "abc")
        self.assertEqual(printed, [])
        self.assertIsNone(raised, errors)

    def test_refused_keyword_gives_one_line_and_no_results(self):
        printed, errors, raised = self.search(1, urllib.parse.quote("🎬 film"))
        self.assertEqual(printed, [])
        self.assertIsNone(raised)
        self.assertEqual(len(errors.splitlines()), 1, errors)
        self.assertIn("U+1F3AC", errors)
        self.assertEqual(self.sites.requests(), [], "nothing may be searched")

    def test_a_total_failure_raises_out_of_search(self):
        dead = FixtureProcess()
        dead_proxy = dead.proxy_url
        dead.stop()  # nothing listens there any more
        cases = [("missing program", {"TRAWLER_CLI": os.path.join(BUILD, "no-such-program")},
                  "no-such-program"),
                 ("dead site", {"http_proxy": dead_proxy}, "engine1.example")]
        for what, environment, reason in cases:
            with self.subTest(what):
                os.environ.update(environment)
                try:
                    printed, errors, raised = self.search(1, "abc")
                finally:
                    os.environ.update({"http_proxy": self.sites.proxy_url, "TRAWLER_CLI": CLI})
                self.assertEqual(printed, [])
                self.assertIsInstance(raised, plugins[1].SearchFailed)
                self.assertIn(reason, str(raised))
                self.assertIn(reason, errors)

    def test_without_path_the_program_that_wrote_the_plugin_runs(self):
        # The build's plugins name the build's trawler-cli; nothing else names one here.
        del os.environ["TRAWLER_CLI"]
        os.environ["PATH"] = "/nonexistent"
        printed, errors, raised = self.search(1, "abc")
        self.assertIsNone(raised, errors)
        self.assertEqual(len(printed), 9)
        writer = plugins[1].WRITER_CLI
        try:
            plugins[1].WRITER_CLI = os.path.join(BUILD, "no-such-program")
            printed, errors, raised = self.search(1, "abc")
        finally:
            plugins[1].WRITER_CLI = writer
        self.assertEqual(printed, [])
        self.assertEqual(str(raised), "trawler-cli not found: install it or put it on PATH")

    def test_download_resolves_a_detail_page_by_its_host(self):
        magnet = "magnet:?xt=urn:btih:" + "A" * 40
        printed, _, _ = self.search(1, "abc")
        site1 = printed[0]
        name = site1["name"]
        # Site 2 at a mirror whose host has a port: the link names that host.
        self.sites.control("/__fixture/alias?host=mirror.test&site=2")
        os.environ["TRAWLER_HOSTS"] = "2=mirror.test:8080"
        printed, errors, _ = self.search(2, "abc")
        site2 = printed[0]
        self.assertRegex(site2["link"], r"^http://mirror\.test:8080/detail/", errors)
        cases = [(1, magnet, magnet + " " + magnet),
                 (1, site1["link"], "magnet:?xt=urn:btih:%s&dn=%s %s" % (
                     site1["desc_link"][-45:-5], quoted(name), site1["link"])),
                 (2, site2["link"], "magnet:?xt=urn:btih:%s&dn=%s %s" % (
                     site2["desc_link"][-45:-5], quoted(site2["name"]), site2["link"]))]
        for site, info, expected in cases:
            with self.subTest(info=info):
                self.sites.control("/__fixture/reset")
                self.sites.control("/__fixture/alias?host=mirror.test&site=2")
                out, errors = self.download(site, info)
                self.assertEqual(out, expected + "\n", errors)
                details = [t for t in self.targets() if "/detail/" in t]
                self.assertEqual(len(details), 0 if info == magnet else 1)

    def test_download_of_a_link_no_site_has_prints_nothing(self):
        out, errors = self.download(1, "http://elsewhere.test/detail/x.html")
        self.assertEqual(out, "")
        self.assertIn("no site has the host", errors)
        self.assertEqual(self.sites.requests(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
