#!/usr/bin/env python3
"""The search plugins inside the real client: qbittorrent-nox, driven through its Web API,
searching the fixture sites offline, and qBittorrent's own nova3 runners (nova2.py for a
search, nova2dl.py for a download) as the client installed them in its profile.

Environment: TRAWLER_BUILD_DIR, the build tree (its bin/trawler-cli is put on the client's
PATH, and its share/trawler/qbittorrent/trawler_site{1,2,3}.py are the plugins installed).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from fixture_process import FixtureProcess  # noqa: E402
from qbittorrent import Qbittorrent  # noqa: E402

BUILD = os.environ.get("TRAWLER_BUILD_DIR", os.path.join(HERE, "..", "..", "build"))
BIN = os.path.join(BUILD, "bin")
PLUGINS = os.path.join(BUILD, "share", "trawler", "qbittorrent")
SITES = (1, 2, 3)
HITS = 3  # the fixture's hits per page
PAGES = 3
# "1.i GB" as the fixture's hit i writes it, in bytes (trawler-cli's CSV has the same).
SIZES = {1: 1181116006, 2: 1288490189, 3: 1395864371}
MAGNET = re.compile(r"^magnet:\?xt=urn:btih:([0-9A-F]{40})&dn=(.*)$")


def plugin_path(site):
    return os.path.join(PLUGINS, "trawler_site%d.py" % site)


def plugin_version(path):
    with open(path, encoding="utf-8") as f:
        return re.search(r"^#VERSION: (\S+)$", f.read(), re.M).group(1)


def escaped(keyword):
    """The keyword as sites 1 and 2 must receive it: its UTF-8, every byte escaped once."""
    return "".join("%%%02X" % b for b in keyword.encode("utf-8"))


def site_of(result):
    """The site a result came from, by the host of its description link."""
    host = urllib.parse.urlsplit(result["descrLink"]).hostname or ""
    return int(host[len("engine")]) if re.fullmatch(r"engine[123]\.example", host) else 0


class QbittorrentPluginTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sites = FixtureProcess()
        cls.qbt = Qbittorrent(path=[BIN])
        for site in SITES:
            cls.qbt.install_plugin(plugin_path(site), name="trawler_site%d" % site)
        cls.qbt.set_proxy("127.0.0.1", cls.sites.port)
        cls.nova3 = os.path.join(cls.qbt.profile, "qBittorrent", "data", "nova3")

    @classmethod
    def tearDownClass(cls):
        cls.qbt.close()
        cls.sites.stop()

    def setUp(self):
        self.sites.control("/__fixture/reset")

    def run_nova3(self, script, arguments, environment=None):
        """Runs qBittorrent's own nova3 `script` as the client does (its engines folder
        holding the plugins installed), with the fixture as http_proxy."""
        env = dict(os.environ, http_proxy=self.sites.proxy_url,
                   PATH=BIN + os.pathsep + os.environ.get("PATH", ""))
        for name in ("TRAWLER_CLI", "TRAWLER_HOSTS", "TRAWLER_PLUGIN_MAGNETS", "no_proxy"):
            env.pop(name, None)
        env.update(environment or {})
        return subprocess.run([sys.executable, os.path.join(self.nova3, script)] + arguments,
                              capture_output=True, env=env, timeout=120, check=False)

    def targets(self):
        return [head.split(b"\r\n", 1)[0].split(b" ")[1].decode()
                for head, _ in self.sites.requests()]

    def test_one_plugin_per_site_listed_enabled(self):
        plugins = {p["name"]: p for p in self.qbt.plugins()}
        self.assertEqual(sorted(plugins), ["trawler_site1", "trawler_site2", "trawler_site3"])
        for site in SITES:
            plugin = plugins["trawler_site%d" % site]
            self.assertTrue(plugin["enabled"])
            self.assertEqual(plugin["fullName"], "搜索引擎%d (trawler)" % site)
            self.assertEqual(plugin["url"], "http://engine%d.example" % site)
            self.assertEqual([c["id"] for c in plugin["supportedCategories"]], ["all"])

    def test_search_shows_three_pages_of_every_site_each_under_its_own_engine(self):
        keyword = "中文字幕 two"
        job = self.qbt.search(keyword, plugin="enabled")
        self.assertEqual(self.qbt.wait_search(job)["status"], "Stopped")
        results = self.qbt.results(job)

        # Result pages 1-3 of every site, the keyword as typed, and no detail page.
        targets = self.targets()
        key = escaped(keyword)
        for page in range(1, PAGES + 1):
            self.assertIn("http://engine1.example/search/%s/currentPage/%d" % (key, page), targets)
            self.assertIn("http://engine2.example/search/%s/%d" % (key, page), targets)
        self.assertEqual(len([t for t in targets
                              if re.fullmatch(r"http://engine3\.example/search/[0-9a-f]{8}/[123]"
                                              r"/0\.html", t)]), PAGES, targets)
        self.assertEqual([t for t in targets if "/detail/" in t], [])
        self.assertEqual(len([t for t in targets if "/search/" in t]), PAGES * len(SITES))

        self.assertEqual(len(results), len(SITES) * PAGES * HITS, results)
        self.assertEqual(sorted(r["fileName"] for r in results), sorted(
            "%s 第%d页 第%d条" % (keyword, page, i)
            for _ in SITES for page in range(1, PAGES + 1) for i in range(1, HITS + 1)))
        for site in SITES:
            mine = [r for r in results if site_of(r) == site]
            self.assertEqual(len(mine), PAGES * HITS, results)
            for r in mine:
                # Each hit's engine is its own site's plugin.
                self.assertEqual(r["siteUrl"], "http://engine%d.example" % site)
                number = int(r["fileName"].rsplit("第", 1)[1].rstrip("条"))
                self.assertEqual(r["fileSize"], SIZES[number], r)
                self.assertEqual(r["nbSeeders"], -1)
                if site == 3:
                    self.assertRegex(r["fileUrl"], MAGNET)
                    self.assertRegex(r["descrLink"],
                                     r"^http://engine3\.example/search/[0-9a-f]{8}/[123]/0\.html$")
                else:
                    self.assertRegex(r["descrLink"],
                                     r"^http://engine%d\.example/detail/[0-9A-F]{40}\.html$" % site)
                    self.assertTrue(r["fileUrl"].startswith(r["descrLink"] + "#dn="), r)

    def test_nova2dl_prints_the_magnet_of_a_site_1_hit(self):
        job = self.qbt.search("ubuntu", plugin="trawler_site1")
        self.qbt.wait_search(job)
        hit = self.qbt.results(job)[0]
        self.sites.control("/__fixture/reset")
        done = self.run_nova3("nova2dl.py", [hit["siteUrl"], hit["fileUrl"]])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.decode(), "magnet:?xt=urn:btih:%s&dn=%s %s\n" % (
            hit["descrLink"][-45:-5], urllib.parse.quote(hit["fileName"], safe=""),
            hit["fileUrl"]))
        self.assertEqual(self.targets(), [hit["descrLink"]])

    def test_a_total_failure_makes_nova2_fail(self):
        # qBittorrent runs nova2.py for a search and shows the search as failed when it ends
        # with another exit status than 0.
        cases = [("found", {}, 0, PAGES * HITS),
                 ("no trawler-cli", {"TRAWLER_CLI": os.path.join(BUILD, "no-such-program")}, 1, 0),
                 ("dead site", {"http_proxy": "http://127.0.0.1:1"}, 1, 0)]
        for what, environment, code, lines in cases:
            with self.subTest(what):
                done = self.run_nova3("nova2.py", ["trawler_site1", "all", "ubuntu"], environment)
                self.assertEqual(done.returncode, code, done.stderr)
                self.assertEqual(len(done.stdout.splitlines()), lines, done.stdout)
        # One failing site among several: the others' hits are still shown.
        done = self.run_nova3("nova2.py", ["trawler_site1,trawler_site3", "all", "ubuntu"],
                              {"TRAWLER_HOSTS": "1=127.0.0.1:1", "no_proxy": "127.0.0.1"})
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertEqual(len(done.stdout.splitlines()), PAGES * HITS, done.stdout)

    def test_dead_sites_end_the_search_without_results(self):
        self.qbt.set_proxy("127.0.0.1", 1)  # nothing listens there
        try:
            job = self.qbt.search("ubuntu", plugin="enabled")
            self.assertEqual(self.qbt.wait_search(job, seconds=90)["status"], "Stopped")
            self.assertEqual(self.qbt.results(job), [])
        finally:
            self.qbt.set_proxy("127.0.0.1", self.sites.port)


class QbittorrentMagnetsUpFrontTest(unittest.TestCase):
    """TRAWLER_PLUGIN_MAGNETS=1 in the client's environment (the Web UI's case)."""

    def test_links_are_magnets_and_an_added_one_shows_the_hits_name(self):
        sites = FixtureProcess()
        try:
            with Qbittorrent(path=[BIN], env=dict(os.environ, TRAWLER_PLUGIN_MAGNETS="1")) as qbt:
                qbt.install_plugin(plugin_path(2), name="trawler_site2")
                qbt.set_proxy("127.0.0.1", sites.port)
                job = qbt.search("ubuntu", plugin="trawler_site2")
                qbt.wait_search(job)
                results = qbt.results(job)
                self.assertEqual(len(results), PAGES * HITS)
                for r in results:
                    match = MAGNET.match(r["fileUrl"])
                    self.assertIsNotNone(match, r)
                    self.assertEqual(match.group(1), r["descrLink"][-45:-5])
                    self.assertEqual(urllib.parse.unquote(match.group(2)), r["fileName"])
                hit = results[0]
                qbt.call("torrents/add", {"urls": hit["fileUrl"], "paused": "true"})
                info_hash = MAGNET.match(hit["fileUrl"]).group(1).lower()
                torrent = qbt.wait_until("the torrent to be listed", lambda: next(
                    (t for t in qbt.json("torrents/info") if t["hash"] == info_hash), None), 30)
                self.assertEqual(torrent["name"], hit["fileName"])
        finally:
            sites.stop()


# Site 1 after its move (the fixture's new.engine1.example writes its rows anew) and a fourth
# site in site 2's shape, as a user writes them into a site folder.
MENDED_SITE_1 = """format = 1
id = 1
name = '搜索引擎1'
hosts = ['engine1.example', 'new.engine1.example']
request = 'one-page'
search = '/search/{keyword}/currentPage/{page}'
pattern = '<li class="hit"><h3><a href="(.*?)">(.*?)</a></h3><em class="size">(.*?)</em> <em class="date">(.*?)</em></li>'
columns = { name = 2, size = 3, date = 4, link = 1 }
detail = 'link-is-url'
detail_between = ['readonly>', '</textarea>']
"""
FOURTH_SITE = """format = 1
id = 4
name = '搜索引擎4'
hosts = ['engine4.example']
request = 'one-page'
search = '/search/{keyword}/{page}'
pattern = '<tr><td class="name">(.*?)</td><td class="size">(.*?)</td><td class="date">(.*?)</td><td class="action"><a href="(.*?)" title=".*?"'
columns = { name = 1, size = 2, date = 3, link = 4 }
detail = 'link-after-host'
detail_between = ['this.select()">', '</textarea>']
"""


class QbittorrentSiteFilesTest(unittest.TestCase):
    """Site files reach qBittorrent without a rebuild: a mended site and an added one, their
    plugins written by trawler-cli sites --qbittorrent-plugins."""

    def test_a_mended_site_and_a_fourth_site_find_their_hits(self):
        folder = tempfile.mkdtemp(prefix="trawler-site-files-")
        sites = FixtureProcess()
        try:
            site_dir = os.path.join(folder, "sites")
            plugin_dir = os.path.join(folder, "plugins")
            os.makedirs(site_dir)
            for name, text in (("1.toml", MENDED_SITE_1), ("4.toml", FOURTH_SITE)):
                with open(os.path.join(site_dir, name), "w", encoding="utf-8") as f:
                    f.write(text)
            env = dict(os.environ, TRAWLER_SITES_DIR=site_dir)
            for name in ("TRAWLER_HOSTS", "TRAWLER_PLUGIN_MAGNETS", "XDG_CONFIG_HOME"):
                env.pop(name, None)
            written = subprocess.run(
                [os.path.join(BIN, "trawler-cli"), "sites", "--qbittorrent-plugins", plugin_dir],
                capture_output=True, env=env, timeout=60, check=False)
            self.assertEqual(written.returncode, 0, written.stderr)
            self.assertTrue(os.path.exists(os.path.join(plugin_dir, "trawler_site4.py")))
            # The old host of site 1 is dead: only the mirror in the file can answer.
            sites.control("/__fixture/mode?site=1&mode=down")
            with Qbittorrent(path=[BIN], env=env) as qbt:
                for site in (1, 4):
                    qbt.install_plugin(os.path.join(plugin_dir, "trawler_site%d.py" % site),
                                       name="trawler_site%d" % site)
                qbt.set_proxy("127.0.0.1", sites.port)
                job = qbt.search("ubuntu", plugin="enabled")
                self.assertEqual(qbt.wait_search(job)["status"], "Stopped")
                results = qbt.results(job)
            by_engine = {}
            for r in results:
                by_engine.setdefault(r["siteUrl"], []).append(r)
            self.assertEqual(sorted(by_engine), ["http://engine1.example", "http://engine4.example"],
                             results)
            for engine, hits in by_engine.items():
                self.assertEqual(len(hits), PAGES * HITS, (engine, hits))
                self.assertEqual(sorted(r["fileName"] for r in hits), sorted(
                    "ubuntu 第%d页 第%d条" % (page, i)
                    for page in range(1, PAGES + 1) for i in range(1, HITS + 1)))
            # Site 1's hits come from its new host, site 4's from its own.
            self.assertTrue(all(r["descrLink"].startswith("http://new.engine1.example/detail/")
                                for r in by_engine["http://engine1.example"]), results)
            self.assertTrue(all(r["descrLink"].startswith("http://engine4.example/detail/")
                                for r in by_engine["http://engine4.example"]), results)
        finally:
            sites.stop()
            shutil.rmtree(folder, ignore_errors=True)


class QbittorrentPluginVersionTest(unittest.TestCase):
    """A release's plugin replaces the last one's; qBittorrent refuses one not higher."""

    def test_a_new_version_replaces_an_older_one_and_an_older_one_is_refused(self):
        folder = tempfile.mkdtemp(prefix="trawler-plugin-versions-")
        try:
            new = plugin_path(1)
            with open(new, encoding="utf-8") as f:
                text = f.read()

            def copy(version, name):
                path = os.path.join(folder, name, "trawler_site1.py")
                os.makedirs(os.path.dirname(path))
                with open(path, "w", encoding="utf-8") as f:
                    f.write(re.sub(r"^#VERSION: .*$", "#VERSION: " + version, text, 1, re.M))
                return path

            # 0.1 is what the 0.1 releases' plugin had.
            older = copy("0.1", "older")
            with Qbittorrent() as qbt:
                self.assertEqual(qbt.install_plugin(older, "trawler_site1")["version"], "0.1")
                qbt.call("search/installPlugin", {"sources": new})
                qbt.wait_until("the new version to be listed", lambda: next(
                    p for p in qbt.plugins() if p["name"] == "trawler_site1")["version"] ==
                    plugin_version(new), 30)
                # The older one again: refused, the new one stays.
                qbt.call("search/installPlugin", {"sources": older})
                qbt.wait_until("the refusal to be logged",
                               lambda: "Plugin already at version" in qbt.app_log(), 30)
                self.assertEqual([p["version"] for p in qbt.plugins()], [plugin_version(new)])
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
