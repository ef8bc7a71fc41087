#!/usr/bin/env python3
"""qbittorrent-nox's RSS reader and auto-downloader over trawler-feed, offline: the feed is
added through the Web API, a rule picks one hit of a site whose hits need their detail page
(the feed's /dl/ link answers 302 to the magnet) and one of a site whose link is the magnet,
and both torrents appear in the client by their info-hashes; a second refresh adds nothing.

Environment: TRAWLER_BUILD_DIR, the build tree (its bin/trawler-feed is run).
"""

import json
import os
import re
import sys
import time
import unittest
import urllib.parse
import xml.etree.ElementTree as ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, HERE)

from fixture_process import FixtureProcess  # noqa: E402
from feed_support import FeedProcess  # noqa: E402
from qbittorrent import Qbittorrent  # noqa: E402

TORZNAB = "{http://torznab.com/schemas/2015/feed}"
KEYWORD = "rssfeed"


class QbittorrentFeedTest(unittest.TestCase):
    def setUp(self):
        self.sites = FixtureProcess()
        self.addCleanup(self.sites.stop)
        # Hit 2 exists on sites 1 and 3 only: the rule's "第2条" matches one hit of each.
        self.sites.control("/__fixture/mode?site=1&mode=normal&hits=2")
        self.sites.control("/__fixture/mode?site=2&mode=normal&hits=1")
        self.sites.control("/__fixture/mode?site=3&mode=normal&hits=2")
        self.feed = FeedProcess(self.sites.proxy_url)
        self.addCleanup(self.feed.stop)
        self.qbt = Qbittorrent()
        self.addCleanup(self.qbt.close)

    def expected_hashes(self):
        """The info-hashes of hit 2 of sites 1 and 3, as the feed leads to them."""
        _, _, body = self.feed.get("/api?t=search&q=" + KEYWORD)
        hashes = {}
        for item in ElementTree.fromstring(body).findall("./channel/item"):
            if not item.findtext("title").endswith("第2条"):
                continue
            link = item.findtext("link")
            if link.startswith(self.feed.base + "/dl/"):
                status, headers, _ = self.feed.get(link[len(self.feed.base):])
                self.assertEqual(status, 302)
                link = headers["location"]
            match = re.match(r"magnet:\?xt=urn:btih:([0-9A-F]{40})&dn=", link)
            self.assertIsNotNone(match, link)
            hashes[match.group(1).lower()] = item.findtext("title")
        self.assertEqual(len(hashes), 2)
        return set(hashes)

    def torrent_hashes(self):
        return {t["hash"] for t in self.qbt.json("torrents/info")}

    def test_rss_rule_adds_both_hits_once(self):
        expected = self.expected_hashes()
        prefs = {"rss_processing_enabled": True, "rss_auto_downloading_enabled": True,
                 "rss_refresh_interval": 30}
        self.qbt.call("app/setPreferences", {"json": json.dumps(prefs)})
        url = self.feed.base + "/api?t=search&q=" + KEYWORD
        self.qbt.call("rss/addFeed", {"url": url, "path": "trawler"})
        rule = {"enabled": True, "mustContain": "第2条", "useRegex": False,
                "affectedFeeds": [url], "addPaused": True}
        self.qbt.call("rss/setRule", {"ruleName": "trawler", "ruleDef": json.dumps(rule)})
        self.qbt.call("rss/refreshItem", {"itemPath": "trawler"})

        def articles():
            feed = self.qbt.json("rss/items", {"withData": "true"}).get("trawler", {})
            return feed.get("articles") or None

        self.assertEqual(len(self.qbt.wait_until("the feed's articles", articles, 60)), 5)
        self.qbt.wait_until("both torrents", lambda: self.torrent_hashes() == expected or None,
                            60)
        # Nothing new: a second refresh adds no torrent.
        requests_before = len(self.feed.log_lines())
        self.qbt.call("rss/refreshItem", {"itemPath": "trawler"})
        self.qbt.wait_until("the second refresh",
                            lambda: len(self.feed.log_lines()) > requests_before or None, 60)
        time.sleep(2)
        self.assertEqual(self.torrent_hashes(), expected)


if __name__ == "__main__":
    unittest.main()
