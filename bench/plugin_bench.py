#!/usr/bin/env python3
"""The qBittorrent search plugins in the real client: time from /api/v2/search/start to the
search's status Stopped, for one keyword over the three sites' plugins (3 pages each)
through the fixture sites.

    python3 bench/plugin_bench.py BUILD_DIR --out RAW.json [--runs 5]

BUILD_DIR holds bin/trawler-cli (put on qbittorrent-nox's PATH) and
share/trawler/qbittorrent/trawler_site{1,2,3}.py (the plugins installed). One client serves every run; each run is a new search. The median of
the runs is written in Google Benchmark's JSON shape (an aggregate named "median"), so
bench/collect_results.py reads it like the other programs.
"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))

from fixture_process import FixtureProcess  # noqa: E402
from qbittorrent import Qbittorrent  # noqa: E402

NAME = "BM_QbittorrentSearch"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build")
    parser.add_argument("--out", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()

    sites = FixtureProcess()
    try:
        with Qbittorrent(path=[os.path.join(args.build, "bin")]) as qbt:
            for site in (1, 2, 3):
                name = "trawler_site%d" % site
                qbt.install_plugin(os.path.join(args.build, "share", "trawler", "qbittorrent",
                                                name + ".py"), name)
            qbt.set_proxy("127.0.0.1", sites.port)
            times = []
            for _ in range(args.runs):
                start = time.monotonic()
                job = qbt.search("ubuntu", plugin="enabled")
                qbt.wait_search(job, poll=0.005)
                times.append((time.monotonic() - start) * 1000)
                if len(qbt.results(job)) == 0:
                    raise SystemExit("plugin_bench: the search found nothing")
    finally:
        sites.stop()

    entries = [{"name": NAME, "run_name": NAME, "run_type": "iteration", "iterations": 1,
                "real_time": t, "cpu_time": t, "time_unit": "ms"} for t in times]
    median = statistics.median(times)
    entries.append({"name": NAME + "_median", "run_name": NAME, "run_type": "aggregate",
                    "aggregate_name": "median", "iterations": len(times), "real_time": median,
                    "cpu_time": median, "time_unit": "ms"})
    with open(args.out, "w", encoding="utf-8") as f:
        json.dump({"context": {}, "benchmarks": entries}, f, indent=2)
    print("%s: search started to Stopped, median of %d: %.0f ms (runs: %s)" % (
        NAME, len(times), median, ", ".join("%.0f" % t for t in times)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
