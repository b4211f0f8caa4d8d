#!/usr/bin/env python3
"""Times GRENLIX's four executables against `wc -l` and an awk program.

Generates a synthetic nodelist of about 100 MB into the work directory (once;
kept for later runs), checks that the awk program writes the same information
file and zone echo as every executable in every mode, then runs, round after
round, every command once in a shuffled order. It prints each command's median
wall time and processor time (user and system), the ratio to `wc -l` and the
awk program's time over it; the targets' goal is judged on processor time,
which on a shared machine leaves out the time spent waiting for a processor,
the native edition's on wall time, what its user waits for. Last, the
peak memory of each executable (and of the native edition in each published
format) at 1 MB and at 1 GB of input (the 1 GB streamed
through a FIFO, so it takes no disk space; every node of it as JSON is more
than a run may publish, and that run is refused at the limit, its row saying
how much was streamed until then). Then the job a sysop runs: the
real nodelist ../shared/data/nodelist.362 (2.9 MB), start-up included, the
native edition against the Windows target, on wall time, with `wc -l` and the
native edition's bare start-up (--version) beside them. Last, the history
database: the real list recorded by grenlix --history into a new database,
then HISTORY_WEEKS weekly lists made from it (each with some sysops changed)
recorded one after another, and a node's history read from that database
with Python's sqlite3, by the manual page's query. Every node as JSON is also
set against the npm `nodelist` reader (installed into the work folder, when
node and npm are there) getting every node's fields from the same list.

Usage: bench.py --build BUILD_DIR [--work DIR] [--rounds N] [--no-memory] [--size BYTES] [--seed N]
"""
import argparse
import binascii
import datetime
import os
import platform
import random
import shutil
import sqlite3
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Each executable and its goal: at most this many times the processor time of
# wc -l. The native edition reads at the speed of the machine; the targets
# keep their platforms' buffers and line rules.
EXECUTABLES = (("grenlix-dos", 2.5), ("grenlix-os2", 2.5), ("grenlix-win32", 2.5), ("grenlix", 1.3))
# Switch, and the awk program's variables for the same mode.
MODES = (("default", [], "1", "1"), ("/R", ["/R"], "1", "0"), ("/Z", ["/Z"], "0", "0"))
GOAL_AWK = 3.0  # at least this many times faster than the awk program
GOAL_MEMORY_KB = 1024
# Every node as JSON: at most this many times reading the list and copying
# the JSON's bytes; --find: at most this many times the information file's run.
GOAL_NODES = 3
GOAL_FIND = 1.5
# Every node as JSON against the npm `nodelist` reader getting every node's
# fields from the same list: at least this many times faster.
GOAL_NPM_READER = 20
NPM_READER = "nodelist@2.0.1"
NPM_SAMPLE = 200  # node lines the reader is asked for on the large list
# The real list, read from the shared data beside the project: the native
# edition at most this many times the Windows target's wall time.
REAL_LIST = os.path.join(HERE, "..", "..", "shared", "data", "nodelist.362")
GOAL_REAL_LIST = 1.3
RUN_MEASURED = None  # BUILD/bench/run_measured
HISTORY_WEEKS = 100
GOAL_RECORD = 1.0          # seconds, the real list into a new database ("well under a second")
GOAL_NODE_HISTORY = 0.010  # seconds, a node's history from HISTORY_WEEKS weeks


def awk_command(nodelist, info, regions, hosts):
    return ["mawk", "-v", f"regions={regions}", "-v", f"hosts={hosts}", "-v", f"out={info}",
            "-f", os.path.join(HERE, "info.awk"), nodelist]


def run(command, cwd, stdout=subprocess.DEVNULL, messages=None):
    """Wall seconds, exit status, peak memory (KB) and processor seconds (user
    and system) of one run, as run_measured tells them (started from this large
    process, the command would be charged this process's memory); the
    command's own lines on standard error appended to `messages`, if given."""
    done = subprocess.run([RUN_MEASURED, *command], cwd=cwd, stdout=stdout, stdin=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    lines = done.stderr.decode(errors="replace").strip().splitlines()
    if messages is not None:
        messages.extend(lines[:-1])
    last = lines[-1:]
    try:
        seconds, status, peak_kb, cpu = last[0].split()
        return float(seconds), int(status), int(peak_kb), float(cpu)
    except (IndexError, ValueError):
        sys.exit(f"bench: run_measured failed: {done.stderr.decode(errors='replace')}")


def generate(path, size, seed):
    """The nodelist, made once for a size and seed and then reused."""
    stamp = path + ".stamp"
    wanted = f"{size} {seed} {os.path.getmtime(os.path.join(HERE, 'gen_nodelist.py'))}"
    if os.path.exists(path) and os.path.exists(stamp) and open(stamp).read() == wanted:
        return
    print(f"generating {path} ({size} bytes, seed {seed}) ...", flush=True)
    subprocess.run([sys.executable, os.path.join(HERE, "gen_nodelist.py"), path,
                    "--size", str(size), "--seed", str(seed)], check=True)
    with open(stamp, "w") as f:
        f.write(wanted)


def verify(build, work, nodelist):
    """Every executable and the awk program give the same bytes, mode by mode."""
    for mode, switches, regions, hosts in MODES:
        run(awk_command(nodelist, "awk.inf", regions, hosts), work,
            stdout=open(os.path.join(work, "awk.echo"), "wb"))
        expected = [open(os.path.join(work, name), "rb").read() for name in ("awk.inf", "awk.echo")]
        if not expected[0]:
            sys.exit(f"bench: the awk program wrote nothing in mode {mode}")
        for name, _ in EXECUTABLES:
            _, status, _, _ = run([os.path.join(build, name), nodelist, "grenlix.inf", "/O", *switches],
                               work, stdout=open(os.path.join(work, "grenlix.echo"), "wb"))
            got = [open(os.path.join(work, file), "rb").read() for file in ("grenlix.inf", "grenlix.echo")]
            if name == "grenlix":  # the native console ends its lines with LF alone
                got[1] = got[1].replace(b"\n", b"\r\n")
            if status != 0 or got != expected:
                sys.exit(f"bench: {name} {mode} differs from the awk program (status {status})")
    print(f"checked: the awk program's information file and echo equal every executable's, in every mode")


def time_all(build, work, nodelist, rounds):
    commands = [("wc -l", "", ["wc", "-l", nodelist])]
    for mode, switches, regions, hosts in MODES:
        commands.append(("awk", mode, awk_command(nodelist, "awk.inf", regions, hosts)))
    for name, _ in EXECUTABLES:
        for mode, switches, _, _ in MODES:
            commands.append((name, mode, [os.path.join(build, name), nodelist, "grenlix.inf", "/O", *switches]))
    walls = {(name, mode): [] for name, mode, _ in commands}
    cpus = {(name, mode): [] for name, mode, _ in commands}
    for command in commands:  # one untimed round: the file in the cache, the programs loaded
        run(command[2], work)
    order = random.Random(6)
    for _ in range(rounds):
        # Every command once a round, in an order of its own, so that no command
        # always follows the same one.
        for name, mode, command in order.sample(commands, len(commands)):
            # Each executable writes its information file anew, as a week's run
            # whose list has changed does: whether the file there was the same
            # (which the native edition does not write again) would otherwise
            # go with the order.
            if os.path.exists(os.path.join(work, "grenlix.inf")):
                os.remove(os.path.join(work, "grenlix.inf"))
            wall, status, _, cpu = run(command, work)
            if status != 0:
                sys.exit(f"bench: {name} {mode} ended with status {status}")
            walls[(name, mode)].append(wall)
            cpus[(name, mode)].append(cpu)
    return ({key: statistics.median(values) for key, values in walls.items()},
            {key: statistics.median(values) for key, values in cpus.items()})


def time_commands(commands, work, rounds):
    """Median wall and processor seconds of each (key, command), interleaved."""
    walls = {key: [] for key, _ in commands}
    cpus = {key: [] for key, _ in commands}
    for _, command in commands:
        run(command, work)
    order = random.Random(7)
    for _ in range(rounds):
        for key, command in order.sample(commands, len(commands)):
            wall, status, _, cpu = run(command, work)
            if status != 0:
                sys.exit(f"bench: {key} ended with status {status}")
            walls[key].append(wall)
            cpus[key].append(cpu)
    return ({key: statistics.median(v) for key, v in walls.items()},
            {key: statistics.median(v) for key, v in cpus.items()})


def real_list(build, work, rounds):
    """The real list: the native edition and the Windows target write the same
    file, then both are timed with wc -l and the native start-up alone."""
    name = os.path.basename(REAL_LIST)
    shutil.copyfile(REAL_LIST, os.path.join(work, name))
    written = []
    for exe in ("grenlix", "grenlix-win32"):
        _, status, _, _ = run([os.path.join(build, exe), name, "real.inf", "/O"], work)
        if status != 0:
            sys.exit(f"bench: {exe} ended with status {status} on {name}")
        written.append(open(os.path.join(work, "real.inf"), "rb").read())
    if written[0] != written[1]:
        sys.exit(f"bench: grenlix and grenlix-win32 write different information files from {name}")
    commands = [("wc -l", ["wc", "-l", name]),
                ("grenlix --version", [os.path.join(build, "grenlix"), "--version"]),
                ("grenlix-win32", [os.path.join(build, "grenlix-win32"), name, "real.inf", "/O"]),
                ("grenlix", [os.path.join(build, "grenlix"), name, "real.inf", "/O"])]
    # A run is a few milliseconds: more rounds than the large list needs.
    return time_commands(commands, work, rounds * 5)


def week_list(lines, date):
    """The real list's lines as the list of `date`, its header's CRC that of its body."""
    body = b"".join(line + b"\r\n" for line in lines)
    head = ";A FidoNet Nodelist for %s, %s %d, %d -- Day number %03d : %05d" % (
        date.strftime("%A"), date.strftime("%B"), date.day, date.year, date.timetuple().tm_yday,
        binascii.crc_hqx(body, 0))
    return head.encode() + b"\r\n" + body


def history(build, work, rounds):
    """The real list recorded into a new database, rounds times; a database of
    HISTORY_WEEKS weeks made (each week recorded timed); a node's history from it."""
    grenlix = os.path.join(build, "grenlix")
    name = os.path.basename(REAL_LIST)
    shutil.copyfile(REAL_LIST, os.path.join(work, name))
    db = os.path.join(work, "history-bench.db")
    new_walls, new_cpus = [], []
    for _ in range(rounds):
        if os.path.exists(db):
            os.remove(db)
        wall, status, _, cpu = run([grenlix, "--history", name, os.path.basename(db)], work)
        if status != 0:
            sys.exit(f"bench: grenlix --history ended with status {status} on {name}")
        new_walls.append(wall)
        new_cpus.append(cpu)
    with open(REAL_LIST, "rb") as f:
        lines = f.read().split(b"\x1a")[0].split(b"\r\n")[1:-1]
    nodes = [i for i, line in enumerate(lines) if line.count(b",") >= 7 and not line.startswith(b";")]
    os.remove(db)
    week_walls = []
    first = datetime.date(1997, 1, 3)
    changes = random.Random(33)
    for week in range(HISTORY_WEEKS):
        # Each week some twenty sysops change: a year grows the file by them.
        for at in changes.sample(nodes, 20):
            fields = lines[at].split(b",")
            fields[4] = b"Sysop_of_week_%d" % week
            lines[at] = b",".join(fields)
        with open(os.path.join(work, "week.lst"), "wb") as f:
            f.write(week_list(lines, first + datetime.timedelta(days=7 * week)))
        wall, status, _, _ = run([grenlix, "--history", "week.lst", os.path.basename(db)], work)
        if status != 0:
            sys.exit(f"bench: grenlix --history ended with status {status} on week {week}")
        week_walls.append(wall)
    with sqlite3.connect(db) as connection:
        addresses = [row[0] for row in connection.execute("SELECT DISTINCT address FROM node")]
        query_times, versions = [], 0
        for address in random.Random(7).sample(addresses, min(200, len(addresses))):
            started = time.perf_counter()
            rows = connection.execute("SELECT first_date, last_date, status, name, sysop, flags FROM node "
                                      "WHERE address = ? ORDER BY first_date", (address,)).fetchall()
            query_times.append(time.perf_counter() - started)
            versions += len(rows)
    return {"new": (statistics.median(new_walls), statistics.median(new_cpus)),
            "week": statistics.median(week_walls), "query": statistics.median(query_times),
            "query_max": max(query_times), "versions": versions / len(query_times),
            "size": os.path.getsize(db), "list_size": os.path.getsize(REAL_LIST)}


def nodes_figures(build, work, nodelist, rounds):
    """Every node as JSON from the large list against its floor (wc -l of the
    list beside cat of the JSON into another file, in one run), and --find on
    the real list against its information file's run."""
    grenlix = os.path.join(build, "grenlix")
    _, status, _, _ = run([grenlix, "-q", "-o", "--nodes", "--format=json", nodelist, "nodes.json"], work)
    if status != 0:
        sys.exit(f"bench: grenlix --nodes ended with status {status}")
    commands = [("floor", ["sh", "-c", f"wc -l {nodelist} >/dev/null; cat nodes.json > nodes-copy.json"]),
                ("nodes", [grenlix, "-q", "-o", "--nodes", "--format=json", nodelist, "nodes.json"])]
    walls, _ = time_commands(commands, work, max(3, rounds // 3))
    out = {"nodes json": (walls["nodes"], walls["floor"], os.path.getsize(os.path.join(work, "nodes.json")))}
    if os.path.exists(REAL_LIST):
        name = os.path.basename(REAL_LIST)
        shutil.copyfile(REAL_LIST, os.path.join(work, name))
        commands = [("info", [grenlix, "-q", "-o", name, "real.inf"]),
                    ("find", [grenlix, "-q", "-o", "--find=vagapov", name, "found.txt"]),
                    ("nodes", [grenlix, "-q", "-o", "--nodes", "--format=json", name, "real.json"])]
        walls, _ = time_commands(commands, work, rounds * 5)
        out["find"] = (walls["find"], walls["info"], 0)
        out["real nodes"] = walls["nodes"]
    return out


def npm_reader(work, nodelist):
    """The npm `nodelist` reader getting every node's fields, on the real list
    (every node line asked for) and on the large list (NPM_SAMPLE lines spread
    over it asked for, the rest estimated at their pace: it finds a node by
    going through the lines, so asking for all of a million would take hours).
    None where node or npm is missing or the package cannot be installed."""
    if not (shutil.which("node") and shutil.which("npm")):
        print("bench: no node or npm: the npm reader's row left out")
        return None
    folder = os.path.join(work, "npm-reader")
    if not os.path.isdir(os.path.join(folder, "node_modules", "nodelist")):
        os.makedirs(folder, exist_ok=True)
        done = subprocess.run(["npm", "install", "--prefix", folder, "--no-audit", "--no-fund",
                               "--no-save", NPM_READER], capture_output=True, timeout=600)
        if done.returncode != 0:
            print(f"bench: npm install {NPM_READER} failed: the npm reader's row left out")
            return None
    script = os.path.join(HERE, "npm_nodelist.js")

    def reader(name, count):
        done = subprocess.run(["node", script, folder, name, str(count)], cwd=work,
                              capture_output=True, check=True, text=True)
        words = done.stdout.split()
        lines, made, asked, asked_ms = int(words[1]), float(words[3]), int(words[5]), float(words[7])
        return lines, (made + asked_ms / asked * lines) / 1000, asked == lines

    out = {"large": reader(nodelist, NPM_SAMPLE)}
    if os.path.exists(REAL_LIST):
        out["real"] = reader(os.path.basename(REAL_LIST), 10 ** 9)
    return out


def stream_through_fifo(fifo, body, repeats):
    """Writes the nodelist's lines `repeats` times and one end mark into the FIFO."""
    state = {"written": 0}

    def writer():
        with open(fifo, "wb", buffering=0) as out:  # waits for the reader
            view = memoryview(body)
            try:
                for _ in range(repeats):
                    for start in range(0, len(view), 1 << 20):
                        state["written"] += out.write(view[start:start + (1 << 20)])
                state["written"] += out.write(b"\x1a")
            except BrokenPipeError:
                pass

    thread = threading.Thread(target=writer)
    thread.start()
    return thread, state


# Every node of the 1 GB list as JSON, about 3.9 GB, is more than a run may
# publish: that run is refused at the limit, its peak what it took until then.
PUBLISH_LIMIT_REFUSAL = "what is published of it grows past 1024 MB"


def peak_memory(build, work, nodelist):
    """Peak memory (KB) of each executable at about 1 MB and 1 GB of input
    (every node: at the 100 MB list, whose zones the 1 GB repeats), and how
    much of the 1 GB was streamed (all of it, but where the run was refused
    at the limit of what it publishes)."""
    small = os.path.join(work, "nodelist-1mb.txt")
    with open(os.path.join(work, nodelist), "rb") as f:
        body = f.read()
    if body.endswith(b"\x1a"):
        body = memoryview(body)[:-1]
    repeats = max(1, round(1e9 / len(body)))
    fifo = os.path.join(work, "nodelist-1gb.fifo")
    results = {}
    # Every executable, and the native edition in each published format.
    runs = [(name, name, []) for name, _ in EXECUTABLES]
    runs += [(f"grenlix --format={fmt}", "grenlix", [f"--format={fmt}"]) for fmt in ("json", "csv", "html")]
    runs += [("grenlix --nodes --format=json", "grenlix", ["--nodes", "--format=json"])]
    for name, exe_name, words in runs:
        exe = os.path.join(build, exe_name)
        # Every node holds the zone under way: the small list of its row holds
        # every zone whole (the large list once), so that the two hold the same.
        first = nodelist if "--nodes" in words else os.path.basename(small)
        _, status, small_kb, _ = run([exe] + words + [first, "grenlix.inf", "/O"], work)
        if os.path.exists(fifo):
            os.unlink(fifo)
        os.mkfifo(fifo)
        try:
            thread, state = stream_through_fifo(fifo, body, repeats)
            time.sleep(0.2)  # the writer waits in its opening, so the reader never sees an empty FIFO
            messages = []
            _, status, large_kb, _ = run([exe] + words + [os.path.basename(fifo), "grenlix.inf", "/O"], work,
                                         messages=messages)
            thread.join()
        finally:
            os.unlink(fifo)
        refused = status == 3 and "--nodes" in words and any(PUBLISH_LIMIT_REFUSAL in m for m in messages)
        if not refused and (status != 0 or state["written"] != repeats * len(body) + 1):
            sys.exit(f"bench: {name} did not read the whole 1 GB stream (status {status})")
        results[name] = (small_kb, large_kb, state["written"], refused, first != os.path.basename(small))
    return results


def machine():
    model = "unknown CPU"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        memory_kb = int(f.readline().split()[1])
    return f"{os.cpu_count()} CPUs, {model}, {memory_kb / 1024 / 1024:.0f} GiB memory, Linux {platform.release()}"


def main():
    for tool in ("mawk", "wc"):
        if shutil.which(tool) is None:
            sys.exit(f"bench: {tool} is missing (apt-get install {'mawk' if tool == 'mawk' else 'coreutils'})")
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--work", help="where the nodelists go (default: BUILD/bench)")
    parser.add_argument("--rounds", type=int, default=11)
    parser.add_argument("--size", type=int, default=100 * 1000 * 1000)
    parser.add_argument("--seed", type=int, default=6)
    parser.add_argument("--no-memory", action="store_true", help="leave out the 1 MB and 1 GB memory runs")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    global RUN_MEASURED
    RUN_MEASURED = os.path.join(build, "bench", "run_measured")
    work = os.path.abspath(args.work or os.path.join(build, "bench"))
    os.makedirs(work, exist_ok=True)
    # Names are relative: on this system a word that starts with "/" is a switch.
    nodelist = "nodelist-100mb.txt"
    generate(os.path.join(work, nodelist), args.size, args.seed)
    generate(os.path.join(work, "nodelist-1mb.txt"), 1000 * 1000, args.seed)
    size = os.path.getsize(os.path.join(work, nodelist))
    verify(build, work, nodelist)

    load_before = os.getloadavg()[0]
    walls, cpus = time_all(build, work, nodelist, args.rounds)
    load_after = os.getloadavg()[0]
    memory = {} if args.no_memory else peak_memory(build, work, nodelist)
    real = real_list(build, work, args.rounds) if os.path.exists(REAL_LIST) else None
    recorded = history(build, work, args.rounds) if os.path.exists(REAL_LIST) else None
    nodes = nodes_figures(build, work, nodelist, args.rounds)
    npm = npm_reader(work, nodelist)
    failures = 0
    print()
    print(f"Machine: {machine()}")
    print(f"Input: {size / 1e6:.0f} MB synthetic nodelist, {args.rounds} interleaved rounds, medians; "
          f"load average {load_before:.1f} before, {load_after:.1f} after")
    print()
    print("| Command | Mode | Wall | × wc -l | awk ÷ this | Processor | × wc -l | awk ÷ this | Goal |")
    print("|---|---|---:|---:|---:|---:|---:|---:|---|")

    def figures(key, mode):
        row = ""
        for medians in (walls, cpus):
            t, floor, awk = medians[key], medians[("wc -l", "")], medians.get(("awk", mode))
            row += f" {t * 1000:.0f} ms | {t / floor:.2f} | {'' if awk is None else f'{awk / t:.1f}'} |"
        return row

    print(f"| wc -l | |{figures(('wc -l', ''), None)} floor |")
    for mode, *_ in MODES:
        print(f"| mawk | {mode} |{figures(('awk', mode), mode)} reference |")
    for name, goal_wc in EXECUTABLES:
        for mode, *_ in MODES:
            key = (name, mode)
            # The targets are judged on processor time: on a shared machine the
            # wall time also holds the time spent waiting for a processor. The
            # native edition is judged on wall time, what its user waits for.
            medians = walls if name == "grenlix" else cpus
            t, floor, awk = medians[key], medians[("wc -l", "")], medians[("awk", mode)]
            met = t / floor <= goal_wc and awk / t >= GOAL_AWK
            failures += not met
            print(f"| {name} | {mode} |{figures(key, mode)} ≤ {goal_wc} × wc -l: {'met' if met else 'MISSED'} |")
    print()
    print("| Every node | Wall | Against | × | Goal |")
    print("|---|---:|---:|---:|---|")
    t, floor, json_size = nodes["nodes json"]
    met = t / floor <= GOAL_NODES
    failures += not met
    print(f"| --nodes --format=json ({json_size / 1e6:.0f} MB written) | {t * 1000:.0f} ms | "
          f"wc -l + cat of the JSON: {floor * 1000:.0f} ms | {t / floor:.2f} | ≤ {GOAL_NODES}: "
          f"{'met' if met else 'MISSED'} |")
    if npm is not None:
        t = nodes["nodes json"][0]
        lines, npm_seconds, _ = npm["large"]
        met = npm_seconds / t >= GOAL_NPM_READER
        failures += not met
        print(f"| --nodes --format=json, the same | {t * 1000:.0f} ms | the npm reader, every node's fields "
              f"(estimated from {NPM_SAMPLE} of {lines} lines): {npm_seconds:.0f} s | "
              f"{npm_seconds / t:.0f} × faster | ≥ {GOAL_NPM_READER} × faster: {'met' if met else 'MISSED'} |")
        if "real" in npm and "real nodes" in nodes:
            t = nodes["real nodes"]
            lines, npm_seconds, _ = npm["real"]
            print(f"| --nodes --format=json on {os.path.basename(REAL_LIST)} | {t * 1000:.1f} ms | "
                  f"the npm reader, every node's fields (all {lines} lines asked): {npm_seconds:.1f} s | "
                  f"{npm_seconds / t:.0f} × faster | |")
    if "find" in nodes:
        t, info, _ = nodes["find"]
        met = t / info <= GOAL_FIND
        failures += not met
        print(f"| --find on {os.path.basename(REAL_LIST)} | {t * 1000:.1f} ms | the information file: "
              f"{info * 1000:.1f} ms | {t / info:.2f} | ≤ {GOAL_FIND}: {'met' if met else 'MISSED'} |")
    if memory:
        print()
        print("| Executable | Peak memory, 1 MB input | Peak memory, 1 GB input | Goal |")
        print("|---|---:|---:|---|")
        for name, (small_kb, large_kb, streamed, refused, whole_list) in memory.items():
            met = abs(large_kb - small_kb) <= GOAL_MEMORY_KB
            failures += not met
            how = (f"{streamed / 1e9:.2f} GB streamed, then refused at 1024 MB published" if refused
                   else f"{streamed / 1e9:.2f} GB")
            small_how = " (the 100 MB list: every zone whole)" if whole_list else ""
            print(f"| {name} | {small_kb} KB{small_how} | {large_kb} KB ({how}) | "
                  f"{'met' if met else 'MISSED'} |")
    if real is not None:
        real_walls, real_cpus = real
        print()
        print(f"Real list {os.path.basename(REAL_LIST)} ({os.path.getsize(REAL_LIST) / 1e6:.1f} MB), "
              f"start-up included, {args.rounds * 5} interleaved rounds, medians:")
        print()
        print("| Command | Wall | × grenlix-win32 | Processor | Goal |")
        print("|---|---:|---:|---:|---|")
        target = real_walls["grenlix-win32"]
        for key in ("wc -l", "grenlix --version", "grenlix-win32", "grenlix"):
            goal = ""
            if key == "grenlix":
                met = real_walls[key] / target <= GOAL_REAL_LIST
                failures += not met
                goal = f"≤ {GOAL_REAL_LIST} × grenlix-win32: {'met' if met else 'MISSED'}"
            print(f"| {key} | {real_walls[key] * 1000:.1f} ms | {real_walls[key] / target:.2f} | "
                  f"{real_cpus[key] * 1000:.1f} ms | {goal} |")
    else:
        print()
        print(f"(no {REAL_LIST}: the real-list row left out)")
    if recorded is not None:
        new_wall, new_cpu = recorded["new"]
        record_met = new_wall <= GOAL_RECORD
        query_met = recorded["query"] <= GOAL_NODE_HISTORY
        failures += (not record_met) + (not query_met)
        print()
        print(f"The history database (grenlix --history), medians:")
        print()
        print("| What | Figure | Goal |")
        print("|---|---:|---|")
        print(f"| {os.path.basename(REAL_LIST)} into a new database, {args.rounds} rounds | "
              f"{new_wall * 1000:.0f} ms wall, {new_cpu * 1000:.0f} ms processor | "
              f"≤ {GOAL_RECORD * 1000:.0f} ms: {'met' if record_met else 'MISSED'} |")
        print(f"| a week recorded into a database of up to {HISTORY_WEEKS} weeks | "
              f"{recorded['week'] * 1000:.0f} ms wall | |")
        print(f"| the database of {HISTORY_WEEKS} weeks | {recorded['size'] / 1e6:.1f} MB "
              f"(the list {recorded['list_size'] / 1e6:.1f} MB) | |")
        print(f"| a node's history from it (sqlite3, 200 nodes, {recorded['versions']:.1f} versions each) | "
              f"{recorded['query'] * 1000:.3f} ms (slowest {recorded['query_max'] * 1000:.3f} ms) | "
              f"≤ {GOAL_NODE_HISTORY * 1000:.0f} ms: {'met' if query_met else 'MISSED'} |")
    print()
    print(f"Goal: at most the stated multiple of wc -l and at least {GOAL_AWK} × faster than awk in every mode "
          f"(processor time, user and system; wall time for grenlix); "
          f"the real list at most {GOAL_REAL_LIST} × the Windows target's wall time; "
          f"peak memory within {GOAL_MEMORY_KB // 1024} MB at 1 MB and 1 GB. "
          + ("All met." if failures == 0 else f"{failures} missed."))
    return 0 if failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
