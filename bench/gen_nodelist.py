#!/usr/bin/env python3
"""Writes a synthetic distribution nodelist of about the size asked for.

Zones open regions, regions open nets (Host lines), nets hold hubs and nodes;
nodes are listed plain or as Pvt, Hold or Down; every few records a ";" comment
block stands between them. Lines end with CR LF and the file ends with one
Ctrl-Z. The same seed and size give the same bytes.

Usage: gen_nodelist.py OUTPUT [--size BYTES] [--seed N]   (OUTPUT "-": stdout)
"""
import argparse
import binascii
import random
import sys

WORDS = (
    "Amber Anchor Archive Aurora Badger Bay Beacon Birch Blue Bridge Brook Byte "
    "Canyon Castle Cedar Cellar Circuit Cobalt Comet Copper Coral Crow Crystal "
    "Delta Digital Dragon Dune Eagle Echo Ember Falcon Fern Fjord Forge Fox "
    "Frontier Galaxy Garden Glacier Granite Harbour Hawk Heron Hollow Horizon "
    "Iron Island Ivory Jade Juniper Kestrel Lagoon Lantern Lighthouse Lynx Maple "
    "Marble Meadow Midnight Mill Modem Moon Moss Nebula Night Nomad Northern Oak "
    "Ocean Onyx Orbit Owl Packet Pebble Pine Pixel Prairie Quartz Raven Ridge "
    "River Rusty Sable Saga Silver Sparrow Spruce Static Stone Summit Tide Timber "
    "Tundra Twilight Valley Velvet Willow Wolf Zephyr"
).split()
KINDS = "BBS Online Station Exchange Archive Board Point Outpost Link Hub_BBS Mailbox Node".split()
PLACES = (
    "Elmsford Cedar_Falls Birch_Hollow Lake_Dunmore Granite_City Pinewood Port_Ellis "
    "Northgate Riverton Westbrook Ashford Kingsbridge Millhaven Oakridge Stonebury "
    "Fairport Glenrock Harrow Ironvale Kettle_Creek Larkspur Maplewood Newhaven "
    "Old_Harbor Queensbay Redcliff Saltmarsh Thornbury Upton Vinemont Whitby Yarrow"
).split()
STATES = "AB BC NV ON QC TX CA WA OR NY MA FL NSW VIC QLD BY NRW HH ZH BE".split()
FIRST = (
    "Ada Anna Bert Carla Dirk Edda Emil Fenna Gus Hanna Ivo Jonas Kurt Lena Leo "
    "Marta Nils Olga Oskar Petra Ruth Sven Tilde Ugo Vera Wim Xenia Yusuf Zora"
).split()
LAST = (
    "Amsel Brandt Calder Dorn Eckel Ferreira Gruber Hagen Ibsen Jansen Kohl Lanz "
    "Lind Moreau Novak Ortiz Quist Roth Stern Teller Ulrich Voss Weil Young Zeller"
).split()
BAUDS = ("300", "2400", "9600", "9600", "14400", "28800", "33600", "33600")
FLAGS = ("CM", "MO", "XA", "XW", "V32B", "V34", "V42B", "MNP", "LO", "ITN", "IBN", "IVM", "IFC")
USER_FLAGS = ("U,ENC", "U,NEC", "U,REC", "U,SDS", "")


def name(rng):
    return f"{rng.choice(WORDS)}_{rng.choice(KINDS)}"


def place(rng):
    return f"{rng.choice(PLACES)}_{rng.choice(STATES)}"


def sysop(rng):
    return f"{rng.choice(FIRST)}_{rng.choice(LAST)}"


def phone(rng):
    if rng.random() < 0.55:
        return "-Unpublished-"
    return f"{rng.randint(1, 99)}-{rng.randint(200, 999)}-555-{rng.randint(0, 9999):04d}"


def flags(rng, host_name):
    chosen = rng.sample(FLAGS, rng.randint(1, 5))
    if rng.random() < 0.5:
        chosen.append(f"INA:{host_name.lower().replace('_', '-')}.example")
    if rng.random() < 0.2:
        chosen.append(f"IBN:{rng.randint(1024, 65000)}")
    extra = rng.choice(USER_FLAGS)
    if extra:
        chosen.append(extra)
    return ",".join(chosen)


def record(rng, keyword, number):
    n = name(rng)
    return f"{keyword},{number},{n},{place(rng)},{sysop(rng)},{phone(rng)},{rng.choice(BAUDS)},{flags(rng, n)}"


def comment_block(rng, zone, net):
    lines = [";", f"; --- {zone}:{net} ---------------------------------------------"]
    for _ in range(rng.randint(0, 3)):
        lines.append(f";S   {zone}:{net}/{rng.randint(1, 999)}  {rng.choice(('moved', 'new', 'listed Down', 'back up'))}")
    lines.append(";")
    return lines


def node_keyword(rng):
    r = rng.random()
    if r < 0.05:
        return "Pvt"
    if r < 0.08:
        return "Hold"
    if r < 0.11:
        return "Down"
    return ""


def net_lines(rng, zone, keyword, number):
    """A Host or Region record with the hubs and nodes listed under it."""
    lines = [record(rng, keyword, number)]
    node = 0
    for _ in range(rng.randint(0, 3) if keyword == "Host" else rng.randint(0, 1)):
        node += rng.randint(1, 50)
        lines.append(record(rng, "Hub", node * 100 if keyword == "Host" else node))
        for _ in range(rng.randint(2, 25)):
            node += rng.randint(1, 4)
            lines.append(record(rng, node_keyword(rng), node))
    for _ in range(rng.randint(1, 20)):
        node += rng.randint(1, 7)
        lines.append(record(rng, node_keyword(rng), node))
    if rng.random() < 0.3:
        lines.extend(comment_block(rng, zone, number))
    return lines


FIRST_LINE = ";A Synthetic Nodelist for Friday, December 11, 2026 -- Day number 345 : 00000"


def header(rng):
    return [
        FIRST_LINE,
        ";A",
        ";A Generated for measuring; every system in it is made up.",
        ";A",
        ";S Flags: CM continuous mail, MO mail only, XA file requests, INA host name,",
        ";S        IBN binkp port, ITN telnet port, U user flags follow.",
        ";",
    ]


def generate(out, size, seed):
    """Writes the list; returns its size and the CRC-16 of what follows its
    first line (polynomial 1021h, from 0), up to the end mark."""
    rng = random.Random(seed)
    written = 0
    crc = 0
    first = len(FIRST_LINE) + 2  # the bytes of the first line and its line end
    pending = header(rng)
    zone = 0
    while written < size:
        zone += 1
        pending.append(record(rng, "Zone", zone))
        pending.extend(comment_block(rng, zone, 0))
        for _ in range(rng.randint(1, 4)):
            pending.append(record(rng, "", rng.randint(1, 99)))
        region = zone * 10
        for _ in range(rng.randint(5, 30)):
            region += rng.randint(1, 3)
            pending.extend(net_lines(rng, zone, "Region", region))
            net = region * 100
            for _ in range(rng.randint(3, 25)):
                net += rng.randint(1, 20)
                pending.extend(net_lines(rng, zone, "Host", net))
            crc, written = put(out, pending, crc, written, first)
            pending = []
            if written >= size:
                break
        if pending:
            crc, written = put(out, pending, crc, written, first)
            pending = []
    out.write(b"\x1a")
    return written + 1, crc


def put(out, lines, crc, written, first):
    chunk = ("\r\n".join(lines) + "\r\n").encode("ascii")
    out.write(chunk)
    crc = binascii.crc_hqx(chunk[max(0, first - written):], crc)
    return crc, written + len(chunk)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output")
    parser.add_argument("--size", type=int, default=100 * 1000 * 1000, help="bytes to reach (default 100 MB)")
    parser.add_argument("--seed", type=int, default=6)
    args = parser.parse_args()
    if args.output == "-":
        generate(sys.stdout.buffer, args.size, args.seed)
        sys.stdout.buffer.flush()
    else:
        with open(args.output, "wb") as out:
            _, crc = generate(out, args.size, args.seed)
            out.seek(len(FIRST_LINE) - 5)
            out.write(b"%05d" % crc)


if __name__ == "__main__":
    main()
