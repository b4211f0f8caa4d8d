#!/usr/bin/env python3
"""The published formats as their readers take them: every JSON file strict
JSON in UTF-8, every CSV file RFC 4180 in UTF-8 with the same entries as its
JSON, and every page loaded by Debian's Chromium (headless, through
Playwright) with no console error and photographed at 390 and 1280 pixels,
and passed by html-validate (pages_in_a_browser.cjs).

The pages are publish_sample's (a made-up network and real lists) and, with
--grenlix, the native edition's own of real lists, of a week's changes and of
the versions found in a history database. Playwright
and the validator are installed from npm at the versions package-lock.json
holds, into --node-modules, once. Chromium, Node.js and npm come from
tools/install-deps browser, which this test runs when Chromium is missing;
when Chromium still cannot be had, the test is skipped (status 77).

    python3 publish/testing/pages_in_a_browser.py --sample build/publish/publish_sample \\
        --data-dir ../shared/data --out build/publish/pages --node-modules build/publish/browser
"""

import argparse
import csv
import filecmp
import io
import json
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CHROMIUM = "/usr/bin/chromium"
SKIP = 77
CSV_HEADER = ["kind", "address", "name", "location", "nodes", "total", "hub", "pvt", "hold", "down"]
COUNTS = CSV_HEADER[4:]


def have_browser():
    return os.access(CHROMIUM, os.X_OK) and shutil.which("node") and shutil.which("npm")


def strict_json(path):
    def no_twice(pairs):
        keys = [key for key, _ in pairs]
        if len(keys) != len(set(keys)):
            raise ValueError("a key twice in %s" % path)
        return dict(pairs)

    def no_constant(name):
        raise ValueError("%s in %s" % (name, path))

    with open(path, "rb") as data:
        text = data.read().decode("utf-8")  # strict: a stray byte fails
    return json.loads(text, object_pairs_hook=no_twice, parse_constant=no_constant)


def csv_rows(path):
    with open(path, "rb") as data:
        text = data.read().decode("utf-8")
    if text.count("\n") != text.count("\r\n") or not text.endswith("\r\n"):
        raise ValueError("%s: a line not ended by CR LF" % path)
    return list(csv.reader(io.StringIO(text, newline=""), strict=True))


def as_text(field):
    """A field as the CSV gives it: with a ' in front where a spreadsheet
    would run it as a formula."""
    if re.match(r"[=@\t\r]|[+-].*[^A-Za-z0-9 +./_-]", field, re.S):
        return "'" + field
    return field


def row_of(entry):
    return [entry["kind"], entry["address"], as_text(entry["name"]), as_text(entry["location"])] + \
        [str(entry[c]) for c in COUNTS]


def check_formats(pages):
    """Faults of the JSON and CSV beside each page."""
    faults = []
    for name in sorted(os.listdir(pages)):
        if not name.endswith(".json"):
            continue
        stem = os.path.join(pages, name[:-5])
        try:
            data = strict_json(stem + ".json")
            rows = csv_rows(stem + ".csv")
            if "entries" in data:
                if rows[0] != CSV_HEADER:
                    faults.append("%s.csv: header %r" % (stem, rows[0]))
                if rows[1:] != [row_of(entry) for entry in data["entries"]]:
                    faults.append("%s: the CSV's rows are not the JSON's entries" % stem)
            else:
                if rows[0] != ["change"] + CSV_HEADER:
                    faults.append("%s.csv: header %r" % (stem, rows[0]))
                expected = [["added"] + row_of(e) for e in data["added"]]
                expected += [["removed"] + row_of(e) for e in data["removed"]]
                for change in data["changed"]:
                    expected += [["changed"] + row_of(change["after"]), ["was"] + row_of(change["before"])]
                if sorted(rows[1:]) != sorted(expected):
                    faults.append("%s: the CSV's rows are not the JSON's changes" % stem)
        except (ValueError, KeyError, IndexError, csv.Error) as fault:
            faults.append("%s: %s" % (stem, fault))
    return faults


def write_with_grenlix(grenlix, data_dir, out):
    """Every format as the program itself writes it, of real lists (a ZIP
    archive among them) and of a week's changes through the published diff."""
    for stem, words in (("z2daily", [os.path.join(data_dir, "z2daily.067")]),
                        ("fsxnet-regions", ["-r", os.path.join(data_dir, "FSXNET.Z50")]),
                        ("changes", ["--changes=" + os.path.join(data_dir, "nodelist.362"),
                                     os.path.join(data_dir, "nodelist.003")])):
        for fmt in ("json", "csv", "html"):
            target = os.path.join(out, "grenlix-%s.%s" % (stem, fmt))
            subprocess.run([grenlix, "-q", "-o", "--format=" + fmt] + words + [target], check=True)
    # Every node, with its search: a real list's page, and one of nodes named
    # to break out of the page's text, attributes and script.
    subprocess.run([grenlix, "-q", "-o", "--nodes", "--format=html", os.path.join(data_dir, "nodelist.362"),
                    os.path.join(out, "grenlix-nodes-362.html")], check=True)
    # Addresses that stand on more than one line (a region numbered as its
    # zone, a zone, a net and a node listed again): each id stands once.
    for stem, name in (("fsxnet", "FSXNET.Z50"), ("tqwnet", "tqwnet.233")):
        subprocess.run([grenlix, "-q", "-o", "--nodes", "--format=html", os.path.join(data_dir, name),
                        os.path.join(out, "grenlix-nodes-%s.html" % stem)], check=True)
    repeats = os.path.join(out, "repeats.lst")
    with open(repeats, "wb") as f:
        f.write(b"\r\n".join([
            b";A Repeating Nodelist for Friday, January 3, 1997 -- Day number 003",
            b"Zone,2,Z,L,S,1,300", b"Region,24,R,L,S,1,300", b"Host,5020,H,L,S,1,300",
            b",1,N,L,S,1,300", b",1,NAgain,L,S,1,300", b"Host,5020,HAgain,L,S,1,300", b",2,N,L,S,1,300",
            b"Zone,2,ZAgain,L,S,1,300", b",3,N,L,S,1,300", b"\x1a"]))
    subprocess.run([grenlix, "-q", "-o", "--nodes", "--format=html", repeats,
                    os.path.join(out, "grenlix-nodes-repeats.html")], check=True)
    os.remove(repeats)
    hostile = os.path.join(out, "hostile.lst")
    with open(hostile, "wb") as f:
        f.write(b"\r\n".join([
            b";A Hostile Nodelist for Friday, January 3, 1997 -- Day number 003",
            b"Zone,2,<script>alert(1)</script>,\"onmouseover=alert(2),'</em><img_src=x_onerror=alert(3)>,1,300,CM",
            b"Host,5020,Net_</script><script>alert(4)</script>,Moscow,Sysop_\"><svg_onload=alert(5)>,1,300",
            b",1042,Node_</ol><a_href=javascript:alert(6)>x</a>,Place,`${alert(7)}`_\\u0022,1,300,IBN:\"><b>",
            b"\x1a"]))
    subprocess.run([grenlix, "-q", "-o", "--nodes", "--format=html", hostile,
                    os.path.join(out, "grenlix-nodes-hostile.html")], check=True)
    os.remove(hostile)
    # Every version of the nodes found in a history database of two weeks.
    history = os.path.join(out, "history.db")
    for week in ("nodelist.362", "nodelist.003"):
        subprocess.run([grenlix, "-q", "--history", os.path.join(data_dir, week), history], check=True)
    subprocess.run([grenlix, "-q", "-o", "--find=hessen", "--format=html", history,
                    os.path.join(out, "grenlix-nodes-versions.html")], check=True)
    os.remove(history)


def install_node_modules(folder):
    """npm ci into `folder` unless it already holds this lock's packages."""
    os.makedirs(folder, exist_ok=True)
    lock = os.path.join(folder, "package-lock.json")
    ours = os.path.join(HERE, "package-lock.json")
    if os.path.isdir(os.path.join(folder, "node_modules")) and os.path.exists(lock) and filecmp.cmp(lock, ours, shallow=False):
        return
    for name in ("package.json", "package-lock.json"):
        shutil.copyfile(os.path.join(HERE, name), os.path.join(folder, name))
    subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--loglevel=error"], cwd=folder, check=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--sample", required=True)
    parser.add_argument("--data-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--node-modules", required=True)
    parser.add_argument("--grenlix", help="the native edition: its own pages of real lists are tried too")
    args = parser.parse_args()
    started = time.monotonic()

    if not have_browser():
        print("Chromium, Node.js or npm missing: tools/install-deps browser", flush=True)
        subprocess.run([os.path.join(ROOT, "tools", "install-deps"), "browser"])
        if not have_browser():
            print("SKIP: Chromium (%s), Node.js and npm could not be installed "
                  "(tools/install-deps browser failed): the pages were not tried in a browser" % CHROMIUM)
            return SKIP

    shutil.rmtree(args.out, ignore_errors=True)
    os.makedirs(args.out)
    subprocess.run([args.sample, args.out, args.data_dir], check=True)
    if args.grenlix:
        write_with_grenlix(args.grenlix, args.data_dir, args.out)
    faults = check_formats(args.out)
    for fault in faults:
        print(fault)

    install_node_modules(args.node_modules)
    env = dict(os.environ, NODE_PATH=os.path.join(os.path.abspath(args.node_modules), "node_modules"))
    browser = subprocess.run(["node", os.path.join(HERE, "pages_in_a_browser.cjs"), args.out], env=env)

    print("JSON and CSV: %d faults; pages: %s; %.1f s" % (
        len(faults), "passed" if browser.returncode == 0 else "failed", time.monotonic() - started))
    return 0 if not faults and browser.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
