#!/usr/bin/env python3
"""The qBittorrent search plugin on its own: the plugin module as the build writes it, a
stand-in for qBittorrent's prettyPrinter, and the real trawler-cli against the fixture sites.

Environment: TRAWLER_BUILD_DIR, the build tree (bin/trawler-cli, share/trawler/trawler.py).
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


def load_plugin():
    spec = importlib.util.spec_from_file_location(
        "trawler", os.path.join(BUILD, "share", "trawler", "trawler.py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


plugin = load_plugin()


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
        os.environ.pop("no_proxy", None)

    def tearDown(self):
        os.environ.clear()
        os.environ.update(self.environment)

    def search(self, what):
        """The records the plugin hands to prettyPrinter, and what it wrote to stderr."""
        printed = []
        errors = io.StringIO()
        with contextlib.redirect_stderr(errors):
            plugin.trawler(printer=printed.append).search(what, "all")
        return printed, errors.getvalue()

    def test_every_hit_as_qbittorrent_wants_it(self):
        # qBittorrent hands the keyword over percent-encoded once.
        printed, errors = self.search(urllib.parse.quote("中文"))
        self.assertEqual(len(printed), 9, errors)
        by_site = {}
        for record in printed:
            self.assertEqual(sorted(record), sorted(
                ["link", "name", "size", "seeds", "leech", "engine_url"] +
                (["desc_link"] if "desc_link" in record else [])))
            self.assertRegex(record["name"], r"^中文 第1页 第[123]条$")
            number = record["name"][-2]
            self.assertEqual(record["size"], "1.%s GB" % number)
            self.assertEqual((record["seeds"], record["leech"]), (-1, -1))
            self.assertEqual(record["engine_url"], plugin.trawler.url)
            self.assertRegex(record["link"], r"^magnet:\?xt=urn:btih:[0-9A-F]{40}$")
            host = urllib.parse.urlsplit(record.get("desc_link", "")).hostname
            by_site.setdefault(host, []).append(record)
        # Sites 1 and 2 have detail pages, whose address is the hit's magnet; site 3 has none.
        self.assertEqual(sorted(by_site, key=str), sorted(
            ["engine1.example", "engine2.example", None], key=str))
        for host in ("engine1.example", "engine2.example"):
            for record in by_site[host]:
                link = record["desc_link"]
                self.assertRegex(link, r"^http://%s/detail/[0-9A-F]{40}\.html$" % host)
                self.assertEqual(record["link"], "magnet:?xt=urn:btih:" + link[-45:-5])

    def test_no_hits_gives_no_results(self):
        for site in (1, 2, 3):
            self.sites.control("/__fixture/mode?site=%d&mode=foreign" % site)
        printed, _ = self.search("abc")
        self.assertEqual(printed, [])

    def test_refused_keyword_gives_one_line_and_no_results(self):
        printed, errors = self.search(urllib.parse.quote("🎬 film"))
        self.assertEqual(printed, [])
        self.assertEqual(len(errors.splitlines()), 1, errors)
        self.assertIn("U+1F3AC", errors)
        self.assertEqual(self.sites.requests(), [], "nothing may be searched")

    def test_missing_program_gives_one_line(self):
        os.environ["TRAWLER_CLI"] = os.path.join(BUILD, "no-such-program")
        printed, errors = self.search("abc")
        self.assertEqual(printed, [])
        self.assertEqual(len(errors.splitlines()), 1, errors)

    def test_download_prints_the_address_twice_or_resolves_a_detail_page(self):
        magnet = "magnet:?xt=urn:btih:" + "A" * 40
        printed, _ = self.search("abc")
        detail = next(r["desc_link"] for r in printed
                      if urllib.parse.urlsplit(r.get("desc_link", "")).hostname ==
                      "engine2.example")
        cases = [(magnet, magnet + " " + magnet),
                 (detail, "magnet:?xt=urn:btih:%s %s" % (detail[-45:-5], detail))]
        for info, expected in cases:
            with self.subTest(info=info):
                out = io.StringIO()
                with contextlib.redirect_stdout(out):
                    plugin.trawler(printer=lambda _: None).download_torrent(info)
                self.assertEqual(out.getvalue(), expected + "\n")


if __name__ == "__main__":
    unittest.main(verbosity=2)
