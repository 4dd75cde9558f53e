#!/usr/bin/env python3
"""Start-up and memory of the Windows build under Wine, paired with a bare Qt
window built by the same mingw toolchain, and the sizes of what we ship.

Called by scripts/windows bench (scripts/bench --windows) inside xvfb-run, in a
Wine prefix of its own (HOME and WINEPREFIX set by the caller), with the bench
programs copied into a copy of the shipped program folder, so both load the
DLLs and the Windows platform plug-in buyers get. Writes its section into
docs/performance.md between the markers below, leaving the rest as it is.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time
import zipfile
from datetime import datetime, timezone
from pathlib import Path

SECTION_START = "<!-- windows-bench: start -->"
SECTION_END = "<!-- windows-bench: end -->"


def log(text):
    print(text, file=sys.stderr, flush=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def replace_section(text, section):
    """text with the Windows section put in place of the old one (or appended)."""
    block = f"{SECTION_START}\n{section.rstrip()}\n{SECTION_END}\n"
    if SECTION_START in text and SECTION_END in text:
        head, rest = text.split(SECTION_START, 1)
        tail = rest.split(SECTION_END, 1)[1].lstrip("\n")
        return head + block + ("\n" + tail if tail else "")
    return text.rstrip("\n") + "\n\n" + block


def section_of(text):
    """The Windows section of text with its markers, empty if none."""
    if SECTION_START not in text or SECTION_END not in text:
        return ""
    body = text.split(SECTION_START, 1)[1].split(SECTION_END, 1)[0]
    return f"{SECTION_START}{body}{SECTION_END}\n"


class Run:
    """One start of a bench program under Wine; every stdout line is kept with
    the time it arrived (CLOCK_MONOTONIC, from just before the start)."""

    def __init__(self, exe, env, timeout=120):
        self.lines = []
        started = time.monotonic()
        process = subprocess.Popen(["wine", str(exe)], env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, text=True)
        deadline = started + timeout
        for line in process.stdout:
            self.lines.append((line.strip(), (time.monotonic() - started) * 1000.0))
            if time.monotonic() > deadline:
                process.kill()
                break
        process.wait(timeout=30)
        self.returncode = process.returncode
        self.values = {}
        self.arrived = {}
        for line, at in self.lines:
            parts = line.split(None, 1)
            if len(parts) == 2:
                self.values.setdefault(parts[0], []).append(parts[1])
                self.arrived.setdefault(parts[0], at)
        if self.returncode != 0 or "error" in self.values or "peak_rss_kb" not in self.values:
            raise RuntimeError(f"{exe.name} failed ({self.returncode}): {self.lines}")

    def number(self, key):
        return float(self.values[key][0])


def folder_size(path):
    files = [p for p in Path(path).rglob("*") if p.is_file()]
    return sum(p.stat().st_size for p in files), len(files)


def mib(size):
    return size / (1024 * 1024)


def median(values):
    return statistics.median(values) if values else float("nan")


def measure(args, env):
    folder = Path(args.folder)
    bare_exe, client_exe = folder / "veskaro-bench-bare-window.exe", folder / "veskaro-bench-startup-client.exe"
    shop_env = dict(env)
    shop_env.update({"VESKARO_API_BASE_URL": args.api_base, "VESKARO_BEACON_URL": args.beacon_url})
    pairs = []
    # The first pair warms Wine's caches and writes the client's desktop
    # shortcut; it is not recorded.
    for index in range(args.pairs + 1):
        bare = Run(bare_exe, env)
        client = Run(client_exe, shop_env)
        if index == 0:
            continue
        pairs.append({
            "bare_frame_launch_ms": bare.arrived["first_frame_ms"],
            "client_frame_launch_ms": client.arrived["first_frame_ms"],
            "bare_frame_process_ms": bare.number("first_frame_stat_ms"),
            "client_frame_process_ms": client.number("first_frame_stat_ms"),
            "bare_cpu_ms": bare.number("first_frame_cpu_ms"),
            "client_cpu_ms": client.number("first_frame_cpu_ms"),
            "client_catalogue_launch_ms": client.arrived["catalogue_ms"],
            "bare_peak_kb": bare.number("peak_rss_kb"),
            "client_peak_kb": client.number("peak_rss_kb"),
            "pictures_bytes": client.number("shown_picture_bytes"),
        })
        log(f"pair {index}: first frame {pairs[-1]['bare_frame_launch_ms']:.0f} / "
            f"{pairs[-1]['client_frame_launch_ms']:.0f} ms, peak {pairs[-1]['bare_peak_kb'] / 1024:.1f} / "
            f"{pairs[-1]['client_peak_kb'] / 1024:.1f} MiB")
    return pairs


def sizes(dist):
    dist = Path(dist)
    setup = next(dist.glob("veskaro-assistant-*-win64-setup.exe"))
    archive = next(dist.glob("veskaro-assistant-*-win64.zip"))
    folder_bytes, folder_files = folder_size(dist / "veskaro-assistant")
    with zipfile.ZipFile(archive) as z:
        unpacked = sum(i.file_size for i in z.infolist())
    return {"setup_name": setup.name, "setup_bytes": setup.stat().st_size, "zip_name": archive.name,
            "zip_bytes": archive.stat().st_size, "zip_unpacked_bytes": unpacked,
            "folder_bytes": folder_bytes, "folder_files": folder_files}


def report(pairs, size, info):
    def row(label, bare_key, client_key, unit="ms", scale=1.0):
        b = median([p[bare_key] * scale for p in pairs])
        c = median([p[client_key] * scale for p in pairs])
        d = median([(p[client_key] - p[bare_key]) * scale for p in pairs])
        r = median([p[client_key] / p[bare_key] for p in pairs])
        fmt = "{:.0f}" if unit == "ms" else "{:.1f}"
        return (f"| {label} | {fmt.format(b)} {unit} | {fmt.format(c)} {unit} | "
                f"**{'+' if d >= 0 else ''}{fmt.format(d)} {unit}**, {r:.2f} × |")

    pictures_mib = median([p["pictures_bytes"] for p in pairs]) / (1024 * 1024)
    own = median([(p["client_peak_kb"] - p["bare_peak_kb"]) / 1024 for p in pairs]) - pictures_mib
    lines = [
        "## Windows, under Wine",
        "",
        "Measured by `scripts/bench --windows` (`scripts/windows bench`, `bench/run_bench_windows.py`); "
        "this section is written by it and kept when the Linux figures above are rewritten.",
        "",
        f"Run: {info['started']} – {info['finished']} (UTC), {info['wine']}, Qt {info['qt']} for mingw "
        f"(Release, as shipped), {info['compiler']}, on Xvfb with Wine's X11 driver and Qt's Windows platform "
        f"plug-in. Load average before: {info['load_before']}; after: {info['load_after']}.",
        "",
    ]
    if float(info["load_before"].split()[0]) > os.cpu_count():
        lines += [f"The machine was busy (load above its {os.cpu_count()} cores): the wall-clock times mostly "
                  "wait for a core; CPU time and memory are the steadier figures.", ""]
    lines += [
        f"The client's start-up steps (`bench/startup_client.cpp`) paired with a bare `QMainWindow` of its "
        f"size (`bench/bare_window.cpp`), both cross-built by the same mingw-w64 and started from a copy of the "
        f"shipped program folder, so both load the same DLLs: {len(pairs)} pairs (bare, client, bare, client …) "
        f"after one unrecorded pair, medians of the values and of the per-pair differences and ratios.",
        "",
        "| Measurement | Bare window | Client | Client − bare |",
        "|---|---:|---:|---:|",
        row("First frame, from the launch of `wine`", "bare_frame_launch_ms", "client_frame_launch_ms"),
        row("First frame, from Wine's process creation", "bare_frame_process_ms", "client_frame_process_ms"),
        row("CPU time to the first frame", "bare_cpu_ms", "client_cpu_ms"),
        row("Peak working set, catalogue loaded", "bare_peak_kb", "client_peak_kb", "MiB", 1 / 1024),
        "",
        f"- The client had its catalogue and pictures on screen "
        f"{median([p['client_catalogue_launch_ms'] for p in pairs]):.0f} ms after the launch of `wine` "
        f"(the stand-in shop of the Linux build on loopback).",
        f"- Of the client's extra memory, pictures shown (width × height × 4) {pictures_mib:.2f} MiB and the "
        f"client's own {own:.1f} MiB.",
        "- From the launch: the arrival of the program's \"first_frame_ms\" line on the runner's pipe, Wine's "
        "loader and its talk with the already running wineserver included. From process creation: the "
        "program's own reading (`GetProcessTimes` against the system clock). Peak working set: "
        "`GetProcessMemoryInfo`, which Wine fills from the Unix process's VmHWM; read 300 ms after the "
        "catalogue and its pictures were in place (bare: 300 ms after its first frame).",
        "- All pairs (bare/client first frame from launch, ms): "
        + ", ".join(f"{p['bare_frame_launch_ms']:.0f}/{p['client_frame_launch_ms']:.0f}" for p in pairs) + ".",
        "",
        "What we ship:",
        "",
        "| Artifact | Size |",
        "|---|---:|",
        f"| `{size['setup_name']}` (the installer) | {mib(size['setup_bytes']):.1f} MiB ({size['setup_bytes']:,} bytes) |",
        f"| `{size['zip_name']}` | {mib(size['zip_bytes']):.1f} MiB ({size['zip_bytes']:,} bytes) |",
        f"| `veskaro-assistant/` (the program folder, {size['folder_files']} files) | "
        f"{mib(size['folder_bytes']):.1f} MiB ({size['folder_bytes']:,} bytes) |",
    ]
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--folder", required=True, help="copy of the program folder holding the bench programs")
    parser.add_argument("--dist", required=True)
    parser.add_argument("--api-base", required=True)
    parser.add_argument("--beacon-url", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--pairs", type=int, default=10)
    parser.add_argument("--qt", default="")
    parser.add_argument("--json")
    args = parser.parse_args()

    env = dict(os.environ)
    env["WINEDEBUG"] = "-all"
    for key in [k for k in env if k.startswith("WINEQT_") or k.startswith("QT_")]:
        del env[key]
    info = {"started": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M"), "load_before": load_average(),
            "qt": args.qt,
            "wine": subprocess.run(["wine", "--version"], capture_output=True, text=True).stdout.strip(),
            "compiler": subprocess.run(["x86_64-w64-mingw32-g++-posix", "--version"], capture_output=True,
                                       text=True).stdout.splitlines()[0]}
    pairs = measure(args, env)
    size = sizes(args.dist)
    info.update({"finished": datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M"), "load_after": load_average()})
    section = report(pairs, size, info)
    output = Path(args.output)
    old = output.read_text(encoding="utf-8") if output.exists() else "# Performance\n"
    output.write_text(replace_section(old, section), encoding="utf-8")
    if args.json:
        Path(args.json).write_text(json.dumps({"pairs": pairs, "sizes": size, "info": info}, indent=1),
                                   encoding="utf-8")
    print(section)


if __name__ == "__main__":
    main()
