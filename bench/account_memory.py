#!/usr/bin/env python3
"""Where the resident memory of a process goes, by kind of mapping.

Reads copies of /proc/PID/smaps (the bench programs write one when
VESKARO_BENCH_SMAPS names a file) and sums Rss per group: the program, each Qt
library, the plug-ins, picture codecs, fonts, the fontconfig cache, the heap,
thread stacks, malloc arenas of other threads. With two files it prints the
second minus the first, group by group, which is how docs/performance.md
accounts for the client's memory above the bare window.

  account_memory.py bare.smaps client.smaps
  account_memory.py --json bare.smaps client.smaps
"""

import argparse
import json
import re
import sys
from collections import defaultdict

HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S{4}) \S+ \S+ \d+\s*(.*)$")

CODECS = ("libjpeg", "libtiff", "libwebp", "libmng", "liblcms2", "libjbig", "libzstd", "liblzma",
          "libdeflate", "libLerc", "libsharpyuv")
TLS = ("libssl", "libcrypto", "libgssapi", "libkrb5", "libk5crypto", "libkrb5support", "libcom_err",
       "libkeyutils", "libresolv")
FONT_SUFFIXES = (".ttf", ".ttc", ".otf", ".pfb", ".pcf", ".pcf.gz")


def read_mappings(path):
    """Yields (start, end, perms, name, fields) for every mapping of an smaps file."""
    current = None
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = HEADER.match(line)
            if m:
                if current:
                    yield current
                current = (int(m.group(1), 16), int(m.group(2), 16), m.group(3), m.group(4).strip(), {})
                continue
            if current and ":" in line:
                key, _, rest = line.partition(":")
                parts = rest.split()
                if parts and parts[0].isdigit():
                    current[4][key.strip()] = int(parts[0])
    if current:
        yield current


def group_of(name, size_kb, perms, start):
    base = name.rsplit("/", 1)[-1]
    if name == "[heap]":
        return "heap (main arena)"
    if name == "[stack]":
        return "main thread stack"
    if name.startswith("[") and name.endswith("]"):
        return "kernel pages (vdso, vvar)"
    if not name:
        # An anonymous mapping of exactly 8 MiB is a thread stack.
        if size_kb == 8192:
            return "thread stacks"
        # glibc gives every thread that allocates its own arena: a heap that
        # starts on a 64 MiB boundary.
        if perms.startswith("rw") and start % (64 << 20) == 0:
            return "malloc arenas of other threads"
        return "anonymous (mmap'd blocks, pixel buffers)"
    if "/qt5/plugins/" in name:
        kind = name.split("/qt5/plugins/", 1)[1].split("/", 1)[0]
        return f"Qt plug-ins: {kind}"
    if base.startswith("libQt5"):
        return base.split(".so")[0]
    if base.endswith(FONT_SUFFIXES):
        return "font files"
    if "fontconfig" in name and name.endswith(".cache-8"):
        return "fontconfig cache"
    if base.startswith(CODECS):
        return "picture codec libraries"
    if base.startswith(TLS):
        return "TLS and Kerberos libraries"
    if base.startswith(("libdbus", "libsystemd", "libcap", "libgcrypt", "liblz4", "libgpg-error")):
        return "D-Bus client libraries"
    if base.startswith(("libfontconfig", "libfreetype", "libharfbuzz", "libpng", "libbrotli", "libexpat",
                        "libgraphite", "libbz2")):
        return "font libraries"
    if "/memfd:" in name or name.startswith("/memfd:") or name.startswith("/dev/shm") or "(deleted)" in name:
        return "shared memory"
    if name.endswith(".so") or ".so." in base:
        return "other shared libraries"
    if "locale" in name or name.endswith(".cache"):
        return "locale and other data files"
    return "program and other files"


def account(path, program_names=()):
    groups = defaultdict(lambda: {"rss": 0, "pss": 0, "private": 0, "mappings": 0})
    for start, end, perms, name, fields in read_mappings(path):
        size_kb = (end - start) // 1024
        group = group_of(name, size_kb, perms, start)
        if name and any(name.endswith("/" + p) for p in program_names):
            group = "program"
        g = groups[group]
        g["rss"] += fields.get("Rss", 0)
        g["pss"] += fields.get("Pss", 0)
        g["private"] += fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)
        g["mappings"] += 1
    return dict(groups)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("files", nargs="+")
    parser.add_argument("--json", action="store_true")
    parser.add_argument("--program", action="append", default=[],
                        help="file name of the executable (counted as 'program')")
    args = parser.parse_args()
    tables = [account(f, args.program) for f in args.files]
    if args.json:
        json.dump(tables, sys.stdout, indent=1)
        return
    if len(tables) == 1:
        for name, g in sorted(tables[0].items(), key=lambda kv: -kv[1]["rss"]):
            print(f"{g['rss']:8d} KiB  {name}")
        print(f"{sum(g['rss'] for g in tables[0].values()):8d} KiB  total Rss")
        return
    a, b = tables[0], tables[-1]
    names = sorted(set(a) | set(b), key=lambda n: -(b.get(n, {}).get("rss", 0) - a.get(n, {}).get("rss", 0)))
    print(f"{'first':>9} {'second':>9} {'diff':>9}  group (Rss, KiB)")
    for n in names:
        ra, rb = a.get(n, {}).get("rss", 0), b.get(n, {}).get("rss", 0)
        if ra or rb:
            print(f"{ra:9d} {rb:9d} {rb - ra:+9d}  {n}")
    ta, tb = sum(g["rss"] for g in a.values()), sum(g["rss"] for g in b.values())
    print(f"{ta:9d} {tb:9d} {tb - ta:+9d}  total")


if __name__ == "__main__":
    main()
