#!/usr/bin/env python3
"""The search plugin inside the real client: qbittorrent-nox, driven through its Web API,
searching the fixture sites offline.

Environment: TRAWLER_BUILD_DIR, the build tree (its bin/trawler-cli is put on the client's
PATH, and its share/trawler/trawler.py is the plugin installed).
"""

import os
import re
import sys
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from fixture_process import FixtureProcess  # noqa: E402
from qbittorrent import Qbittorrent  # noqa: E402

BUILD = os.environ.get("TRAWLER_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
PLUGIN = os.path.join(BUILD, "share", "trawler", "trawler.py")
HITS = 3  # the fixture's hits per page
MAGNET = re.compile(r"magnet:\?xt=urn:btih:([0-9A-F]{40})$")


def escaped(keyword):
    """The keyword as the sites must receive it: its UTF-8, every byte escaped once."""
    return "".join("%%%02X" % b for b in keyword.encode("utf-8"))


class QbittorrentPluginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = FixtureProcess()
        cls.qbt = Qbittorrent(path=[os.path.join(BUILD, "bin")])
        cls.plugin = cls.qbt.install_plugin(PLUGIN)
        cls.qbt.set_proxy("127.0.0.1", cls.sites.port)

    @classmethod
    def tearDownClass(cls):
        cls.qbt.close()
        cls.sites.stop()

    def test_plugin_is_listed_enabled(self):
        self.assertTrue(self.plugin["enabled"])
        self.assertEqual(self.plugin["fullName"], "trawler")
        self.assertEqual([c["id"] for c in self.plugin["supportedCategories"]], ["all"])

    def test_search_reaches_every_site_and_lists_every_hit(self):
        for keyword in ("ubuntu", "中文字幕", "two words"):
            with self.subTest(keyword=keyword):
                self.sites.control("/__fixture/reset")
                job = self.qbt.search(keyword)
                self.assertEqual(self.qbt.wait_search(job)["status"], "Stopped")
                results = self.qbt.results(job)

                # The keyword reached each site as the user typed it.
                records = self.sites.requests()
                targets = [head.split(b"\r\n", 1)[0].split(b" ")[1].decode() for head, _ in records]
                key = escaped(keyword)
                self.assertIn("http://engine1.example/search/%s/currentPage/1" % key, targets)
                self.assertIn("http://engine2.example/search/%s/1" % key, targets)
                self.assertIn(b"keyword=" + key.encode(), [body for _, body in records])

                self.assertEqual(len(results), 3 * HITS, results)
                names = sorted(r["fileName"] for r in results)
                expected = sorted("%s 第1页 第%d条" % (keyword, i)
                                  for _ in range(3) for i in range(1, HITS + 1))
                self.assertEqual(names, expected)
                for r in results:
                    number = int(r["fileName"].rsplit("第", 1)[1].rstrip("条"))
                    # "1.i GB" as the site wrote it, in bytes.
                    self.assertEqual(r["fileSize"], int(float("1.%d" % number) * 2 ** 30), r)
                    self.assertRegex(r["fileUrl"], MAGNET)
                    self.assertEqual(r["nbSeeders"], -1)

    def test_a_result_adds_as_a_torrent(self):
        job = self.qbt.search("ubuntu")
        self.qbt.wait_search(job)
        magnet = self.qbt.results(job)[0]["fileUrl"]
        info_hash = MAGNET.match(magnet).group(1).lower()
        self.qbt.call("torrents/add", {"urls": magnet, "paused": "true"})
        self.qbt.wait_until("the torrent to be listed", lambda: any(
            t["hash"] == info_hash for t in self.qbt.json("torrents/info")), 30)

    def test_dead_sites_end_the_search_without_results(self):
        dead = FixtureProcess()
        port = dead.port
        dead.stop()  # nothing listens there any more
        self.qbt.set_proxy("127.0.0.1", port)
        try:
            job = self.qbt.search("ubuntu")
            self.assertEqual(self.qbt.wait_search(job, seconds=90)["status"], "Stopped")
            self.assertEqual(self.qbt.results(job), [])
        finally:
            self.qbt.set_proxy("127.0.0.1", self.sites.port)


if __name__ == "__main__":
    unittest.main(verbosity=2)
