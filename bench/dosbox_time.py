#!/usr/bin/env python3
"""How long GRENLIX.EXE takes on a real list in DOSBox (cycles=max): the wall
time of DOSBox starting, running the program in one mode and ending, less the
median time of DOSBox starting and ending with nothing to run.

    python3 bench/dosbox_time.py --exe build-dos/GRENLIX.EXE ../shared/data/nodelist.362 [--rounds 5]
"""

import argparse
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "runs"))
import dosbox  # noqa: E402


def dosbox_seconds(exe, data, words):
    session = dosbox.Session({"GRENLIX.EXE": exe})
    try:
        n = session.folder({b"NODELIST.LST": data} if data is not None else {})
        if words is not None:
            session.command(n, " ".join(["C:\\GRENLIX.EXE", "NODELIST.LST", "OUT.INF"] + words))
        start = time.monotonic()
        session.run(600)
        seconds = time.monotonic() - start
        if words is not None and session.status(n) != 0:
            raise SystemExit("the run ended with status %s" % session.status(n))
        return seconds
    finally:
        session.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--exe", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("nodelist")
    args = parser.parse_args()
    with open(args.nodelist, "rb") as f:
        data = f.read()
    empty = statistics.median(dosbox_seconds(args.exe, None, None) for _ in range(args.rounds))
    print("%s, %.1f MB; DOSBox alone %.2f s" % (os.path.basename(args.nodelist), len(data) / 1e6, empty))
    for mode, words in (("default", []), ("/R", ["/R"]), ("/Z", ["/Z"])):
        times = [dosbox_seconds(args.exe, data, words) - empty for _ in range(args.rounds)]
        print("%-8s %.2f s (%.2f to %.2f)" % (mode, statistics.median(times), min(times), max(times)))


if __name__ == "__main__":
    main()
