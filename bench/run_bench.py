#!/usr/bin/env python3
"""Runs the client's performance measurements and writes docs/performance.md.

Called by scripts/bench inside xvfb-run, with the bench programs already built.
Every figure is a median over several runs; ratios against the bare window are
taken pair by pair (bare, client, bare, client ...) so machine noise cancels.
"""

import argparse
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.parse
from datetime import datetime, timezone
from pathlib import Path

from run_bench_windows import section_of

POLL_INTERVAL_MS = 2000


def log(text):
    print(text, file=sys.stderr, flush=True)


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def parse_lines(text):
    """Key/value lines ("key value") of a bench program; repeated keys give lists."""
    values = {}
    for line in text.splitlines():
        parts = line.split(None, 1)
        if len(parts) != 2:
            continue
        key, value = parts
        values.setdefault(key, []).append(value)
    return values


def steps_of(values):
    """{step: ms} from the "step_ms NAME MS" lines of a start-up program."""
    steps = {}
    for line in values.get("step_ms", []):
        name, ms = line.split()
        steps[name] = float(ms)
    return steps


STEP_NAMES = [
    ("launch_to_main", "Launch to `main` (exec, loading and relocating libraries)"),
    ("application", "`QApplication` (and the attributes)"),
    ("startup_steps", "Start-up steps 3–7 (font, log, shortcut, pictures; waits for fontconfig)"),
    ("window_constructor", "Window constructor and fixed size"),
    ("show", "`show()`"),
    ("to_first_frame", "Event loop to the first frame (paint, flush)"),
]


def start_shop(binary, data_dir, extra_args=(), timeout=15):
    """Starts the stand-in shop on free loopback ports and waits, bounded, for
    the ready file it writes once both listeners serve. Returns the process
    and the file's fields (api, beacon, public). Its output goes to shop.log
    in the data directory, so no pipe can fill and block it."""
    ready = Path(data_dir) / "ready"
    log = open(Path(data_dir) / "shop.log", "wb")
    process = subprocess.Popen(
        [binary, "--host", "127.0.0.1", "--api-port", "0", "--beacon-port", "0", "--data-dir", str(data_dir),
         "--ready-file", str(ready), *extra_args],
        stdout=log, stderr=subprocess.STDOUT)
    log.close()
    deadline = time.monotonic() + timeout
    while not ready.exists():
        try:
            process.wait(0.02)
            raise RuntimeError(f"the stand-in shop ended with {process.returncode} before it served")
        except subprocess.TimeoutExpired:
            pass
        if time.monotonic() > deadline:
            stop_shop(process)
            raise RuntimeError("the stand-in shop did not start")
    fields = dict(line.split("=", 1) for line in ready.read_text().splitlines() if "=" in line)
    return process, fields


def stop_shop(process):
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class Shop:
    """The stand-in shop on free loopback ports with a fresh data directory;
    with an update envelope, it serves it at /update/manifest.json."""

    def __init__(self, binary, workdir, update_envelope=None):
        self.data_dir = tempfile.mkdtemp(prefix="shop-", dir=workdir)
        extra = ["--update-manifest", str(update_envelope)] if update_envelope else []
        self.process, ready = start_shop(binary, self.data_dir, extra)
        self.api = ready["api"]
        self.beacon = ready["beacon"]
        origin = urllib.parse.urlsplit(self.api)
        self.update_url = f"{origin.scheme}://{origin.netloc}/update/manifest.json"

    def env(self):
        return {"VESKARO_API_BASE_URL": self.api, "VESKARO_BEACON_URL": self.beacon}

    def stop(self):
        stop_shop(self.process)


class Bench:
    def __init__(self, args):
        self.bin = Path(args.build) / "bench"
        self.shop_binary = args.shop_binary or str(Path(args.build) / "shop" / "veskaro-demo-shop")
        self.quick = args.quick
        self.bare_program = "veskaro-bench-bare-window"
        self.client_program = "veskaro-bench-startup-client"
        self.workdir = tempfile.mkdtemp(prefix="veskaro-bench-")
        # The client's shortcut step writes to the desktop of this home.
        self.home = Path(self.workdir) / "home"
        (self.home / "Desktop").mkdir(parents=True)
        runtime = Path(self.workdir) / "runtime"
        runtime.mkdir(mode=0o700)
        self.base_env = dict(os.environ)
        self.base_env.update({"HOME": str(self.home), "XDG_RUNTIME_DIR": str(runtime),
                              "XDG_CONFIG_HOME": str(self.home / ".config")})
        self.base_env.pop("QT_QPA_PLATFORM", None)
        self.results = {}
        self.update_key, self.update_envelopes = self.make_update_manifests()

    def make_update_manifests(self):
        """A throw-away update key (openssl) and two manifests signed with it by
        scripts/sign-update-manifest: "offer", of a version newer than any
        build, and "current", of a version older than any (checked and
        verified, then refused as not newer: what most starts meet). Returns
        the public key's file and {name: envelope file}."""
        work = Path(self.workdir) / "update"
        work.mkdir()
        key, public = work / "key.pem", work / "public.pem"
        subprocess.run(["openssl", "ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", str(key)],
                       check=True, capture_output=True)
        subprocess.run(["openssl", "pkey", "-in", str(key), "-pubout", "-out", str(public)], check=True,
                       capture_output=True)
        notes = work / "notes.txt"
        notes.write_text("修复若干问题\n", encoding="utf-8")
        signer = Path(__file__).resolve().parent.parent / "scripts" / "sign-update-manifest"
        envelopes = {}
        for name, version in (("offer", "65000.0.0.0"), ("current", "0.0.0.1")):
            # The shop serves the files beside the envelope: a folder for each.
            (work / name).mkdir()
            installer = work / name / f"veskaro-assistant-{version}-linux-setup"
            installer.write_bytes(os.urandom(4096))
            envelopes[name] = work / name / "update.json"
            subprocess.run([str(signer), "--installer", str(installer), "--url",
                            "https://127.0.0.1/update/" + installer.name, "--version", version,
                            "--notes", str(notes), "--platform", "linux-amd64", "--out", str(envelopes[name])],
                           env=dict(os.environ, VESKARO_UPDATE_KEY=str(key)), check=True, capture_output=True)
        key.unlink()
        return public, envelopes

    def update_env(self, shop, on):
        """The update check armed against the shop's manifest, on or switched off
        (VESKARO_UPDATE_CHECK=0), with a config folder of its own for each run
        so that neither the day's last check nor a serial seen carries over."""
        config = tempfile.mkdtemp(prefix="config-", dir=self.workdir)
        env = {"VESKARO_BENCH_UPDATE_KEY": str(self.update_key), "VESKARO_UPDATE_URL": shop.update_url,
               "XDG_CONFIG_HOME": config}
        if not on:
            env["VESKARO_UPDATE_CHECK"] = "0"
        return env

    def run(self, program, args=(), env=None, timeout=600, stamp=False):
        full_env = dict(self.base_env)
        full_env.update(env or {})
        if stamp:
            # Taken on CLOCK_MONOTONIC right before the process is started.
            full_env["VESKARO_BENCH_T0_NS"] = str(time.clock_gettime_ns(time.CLOCK_MONOTONIC))
        done = subprocess.run([str(self.bin / program), *args], env=full_env, capture_output=True, text=True,
                              timeout=timeout)
        if done.returncode != 0 or "error" in parse_lines(done.stdout):
            raise RuntimeError(f"{program} failed ({done.returncode}):\n{done.stdout}\n{done.stderr[-2000:]}")
        return parse_lines(done.stdout)

    def start(self, program, args=(), env=None):
        full_env = dict(self.base_env)
        full_env.update(env or {})
        return subprocess.Popen([str(self.bin / program), *args], env=full_env, stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)

    @staticmethod
    def finish(process, program):
        out, _ = process.communicate(timeout=900)
        values = parse_lines(out)
        if process.returncode != 0 or "error" in values:
            raise RuntimeError(f"{program} failed ({process.returncode}):\n{out}")
        return values

    # -- start-up and memory ---------------------------------------------------

    def startup_and_memory(self, shop, display):
        """Paired start-up and memory runs on one display: "offscreen" or "Xvfb"."""
        pairs = 5 if self.quick else 15
        env = dict(shop.env())
        if display == "offscreen":
            env["QT_QPA_PLATFORM"] = "offscreen"
        rows = []
        # One unrecorded pair first: fills the page cache and the font cache.
        self.run(self.bare_program, env=env, stamp=True)
        self.run(self.client_program, env=env, stamp=True)
        for i in range(pairs):
            bare = self.run(self.bare_program, env=env, stamp=True)
            ours = self.run(self.client_program, env=env, stamp=True)
            rows.append({
                "bare_ms": float(bare["first_frame_ms"][0]),
                "ours_ms": float(ours["first_frame_ms"][0]),
                "bare_stat_ms": float(bare["first_frame_stat_ms"][0]),
                "ours_stat_ms": float(ours["first_frame_stat_ms"][0]),
                "bare_cpu_ms": float(bare["first_frame_cpu_ms"][0]),
                "ours_cpu_ms": float(ours["first_frame_cpu_ms"][0]),
                "bare_kb": int(bare["peak_rss_kb"][0]),
                "ours_kb": int(ours["peak_rss_kb"][0]),
                "pictures": int(ours["shown_picture_bytes"][0]),
                "catalogue_ms": float(ours["catalogue_ms"][0]),
                "bare_steps": steps_of(bare), "ours_steps": steps_of(ours),
            })
            log(f"  {display} pair {i + 1}/{pairs}: bare {rows[-1]['bare_ms']:.1f} ms, "
                f"client {rows[-1]['ours_ms']:.1f} ms")
        med = lambda key: statistics.median(r[key] for r in rows)
        self.results.setdefault("startup", {})[display] = {
            "pairs": pairs,
            "bare_ms": med("bare_ms"), "ours_ms": med("ours_ms"),
            "bare_stat_ms": med("bare_stat_ms"), "ours_stat_ms": med("ours_stat_ms"),
            "ratio": statistics.median(r["ours_ms"] / r["bare_ms"] for r in rows),
            "ratio_min": min(r["ours_ms"] / r["bare_ms"] for r in rows),
            "ratio_max": max(r["ours_ms"] / r["bare_ms"] for r in rows),
            "diff_ms": statistics.median(r["ours_ms"] - r["bare_ms"] for r in rows),
            "diff_min": min(r["ours_ms"] - r["bare_ms"] for r in rows),
            "diff_max": max(r["ours_ms"] - r["bare_ms"] for r in rows),
            "catalogue_ms": med("catalogue_ms"),
            "bare_cpu_ms": med("bare_cpu_ms"), "ours_cpu_ms": med("ours_cpu_ms"),
            "cpu_ratio": statistics.median(r["ours_cpu_ms"] / r["bare_cpu_ms"] for r in rows),
            "all": [(round(r["bare_ms"], 1), round(r["ours_ms"], 1)) for r in rows],
            "steps": {
                "bare": {k: statistics.median(r["bare_steps"][k] for r in rows) for k in rows[0]["bare_steps"]},
                "ours": {k: statistics.median(r["ours_steps"][k] for r in rows) for k in rows[0]["ours_steps"]},
            },
        }
        self.results.setdefault("memory", {})[display] = {
            "pairs": pairs,
            "bare_kb": med("bare_kb"), "ours_kb": med("ours_kb"),
            "pictures_bytes": rows[0]["pictures"],
            "ratio": statistics.median(r["ours_kb"] / r["bare_kb"] for r in rows),
            "diff_kb": statistics.median(r["ours_kb"] - r["bare_kb"] for r in rows),
            # Per pair: the client's own memory, i.e. above the bare window and the pictures it shows.
            "own_kb": statistics.median(r["ours_kb"] - r["bare_kb"] - r["pictures"] / 1024 for r in rows),
        }

    def update_check_pairs(self, current_shop, offer_shop, display):
        """The client with the update check off, on, and on with an offer, run
        by run (off, on, offer, off, on, offer ...). "on" meets a signed manifest
        of a version not newer (fetched, verified, refused: what most starts
        meet); "offer" one of a newer version, whose offer is on screen when
        the peak is read. First frame, catalogue and the peak with the check on
        should not move, since the check starts only once the catalogue is on
        screen."""
        pairs = 5 if self.quick else 15
        extra = {"QT_QPA_PLATFORM": "offscreen"} if display == "offscreen" else {}

        def run(shop, on):
            env = {**shop.env(), **extra, **self.update_env(shop, on)}
            out = self.run(self.client_program, env=env, stamp=True)
            ran = "update_done_ms" in out
            offered = ran and out["update_offered"][0] == "1"
            if ran != on or offered != (on and shop is offer_shop):
                raise RuntimeError(f"update check {'ran' if ran else 'did not run'}, offered {offered}: not as set")
            return out

        run(current_shop, False), run(current_shop, True), run(offer_shop, True)
        rows = []
        for i in range(pairs):
            off, on, offer = run(current_shop, False), run(current_shop, True), run(offer_shop, True)
            rows.append({
                "off_ms": float(off["first_frame_ms"][0]), "on_ms": float(on["first_frame_ms"][0]),
                "off_catalogue_ms": float(off["catalogue_ms"][0]), "on_catalogue_ms": float(on["catalogue_ms"][0]),
                "off_kb": int(off["peak_rss_kb"][0]), "on_kb": int(on["peak_rss_kb"][0]),
                "offer_kb": int(offer["peak_rss_kb"][0]),
                "done_ms": float(on["update_done_ms"][0]) - float(on["catalogue_ms"][0]),
                "offer_ms": float(offer["update_done_ms"][0]) - float(offer["catalogue_ms"][0]),
            })
            log(f"  {display} update triple {i + 1}/{pairs}: first frame off {rows[-1]['off_ms']:.1f} ms, "
                f"on {rows[-1]['on_ms']:.1f} ms; check done {rows[-1]['done_ms']:.0f} ms after the catalogue")

        def figure(off_key, on_key):
            offs = [r[off_key] for r in rows]
            diffs = [r[on_key] - r[off_key] for r in rows]
            # Noise: how far two runs with the check off lie apart, pair after pair.
            noise = statistics.median(abs(a - b) for a, b in zip(offs, offs[1:]))
            return {"off": statistics.median(offs), "on": statistics.median(r[on_key] for r in rows),
                    "diff": statistics.median(diffs), "diff_min": min(diffs), "diff_max": max(diffs),
                    "noise": noise}

        self.results.setdefault("update_check", {})[display] = {
            "pairs": pairs,
            "first_frame": figure("off_ms", "on_ms"),
            "catalogue": figure("off_catalogue_ms", "on_catalogue_ms"),
            "memory": figure("off_kb", "on_kb"),
            "offer_memory": figure("off_kb", "offer_kb"),
            "done_after_catalogue_ms": statistics.median(r["done_ms"] for r in rows),
            "offer_after_catalogue_ms": statistics.median(r["offer_ms"] for r in rows),
        }

    def accounting(self, shop, display):
        """Instructions and memory by step and mapping (bench/account_startup.py) on one display."""
        script = Path(__file__).resolve().parent / "account_startup.py"
        done = subprocess.run([sys.executable, str(script), "--build", str(self.bin.parent),
                               "--platform", "offscreen" if display == "offscreen" else "xcb",
                               "--shop-api", shop.api, "--shop-beacon", shop.beacon],
                              env=self.base_env, capture_output=True, text=True, timeout=900)
        if done.returncode != 0:
            raise RuntimeError(f"account_startup.py failed:\n{done.stdout}\n{done.stderr[-2000:]}")
        self.results.setdefault("accounting", {})[display] = done.stdout.strip()

    # -- reply handling throughput ---------------------------------------------

    def throughput_json(self):
        repetitions = 3 if self.quick else 5
        full_env = dict(self.base_env)
        full_env.update({"QT_QPA_PLATFORM": "offscreen", "VESKARO_API_BASE_URL": "http://127.0.0.1:9/api/soft"})
        done = subprocess.run([str(self.bin / "veskaro-bench-replies"), f"--benchmark_repetitions={repetitions}",
                               "--benchmark_report_aggregates_only=true", "--benchmark_format=json"],
                              env=full_env, capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise RuntimeError(f"veskaro-bench-replies failed:\n{done.stdout}\n{done.stderr[-2000:]}")
        report = json.loads(done.stdout)
        figures = {}
        for entry in report["benchmarks"]:
            if entry.get("aggregate_name") == "median":
                # Milliseconds (the unit is set per benchmark); CPU time of the benchmark thread.
                figures[entry["run_name"]] = entry["real_time"]
                figures[entry["run_name"] + " (CPU)"] = entry["cpu_time"]
        self.results["throughput"] = {"repetitions": repetitions, "figures": figures}

    # -- payment latency -------------------------------------------------------

    def payment_latency(self, shop):
        payments = 8 if self.quick else 24
        out = self.run("veskaro-bench-payment", ["--payments", str(payments)], env=shop.env(), timeout=600)
        latencies = [float(v) for v in out["latency_ms"]]
        calls = [float(v) for v in out["pay_call_ms"]]
        self.results["payment"] = {
            "payments": len(latencies),
            "min": min(latencies), "median": statistics.median(latencies), "max": max(latencies),
            "pay_call_median": statistics.median(calls),
            "all": latencies,
        }

    # -- idle cost and soak, side by side --------------------------------------

    def idle_and_soak(self, idle_shop, soak_shop):
        seconds = 10 if self.quick else 60
        runs = 3
        cycles = 1000 if self.quick else 5000
        # With the update check armed, as a build that carries a key starts.
        idle = [self.start("veskaro-bench-idle", ["--seconds", str(seconds)],
                           env={**idle_shop.env(), **self.update_env(idle_shop, True)})
                for _ in range(runs)]
        # The idle clients mostly sleep; the soaks run meanwhile, one after the other.
        soaks = []
        soak_runs = 1 if self.quick else 2
        for _ in range(soak_runs):
            soaks.append(self.finish(self.start("veskaro-bench-soak", ["--cycles", str(cycles), "--every", "50"],
                                                env=soak_shop.env()), "veskaro-bench-soak"))
            log(f"  soak {len(soaks)}/{soak_runs} done")
        idle_out = [self.finish(p, "veskaro-bench-idle") for p in idle]

        def percent(out, phase):
            return 100.0 * float(out[f"{phase}_cpu_ms"][0]) / float(out[f"{phase}_wall_ms"][0])

        if any("update_offer_ms" not in out for out in idle_out):
            raise RuntimeError("an idle client had no update offer: the check was not armed")
        gaps = [float(g) for out in idle_out for g in out.get("poll_gap_ms", [])]
        self.results["idle"] = {
            "runs": runs, "seconds": seconds,
            "idle_pct": statistics.median(percent(o, "idle") for o in idle_out),
            "idle_cpu_ms": statistics.median(float(o["idle_cpu_ms"][0]) for o in idle_out),
            "polled_pct": statistics.median(percent(o, "polled") for o in idle_out),
            "polled_cpu_ms": statistics.median(float(o["polled_cpu_ms"][0]) for o in idle_out),
            "polls": statistics.median(int(o["polls"][0]) for o in idle_out),
            "gap_min": min(gaps) if gaps else float("nan"),
            "gap_max": max(gaps) if gaps else float("nan"),
        }

        soak_rows = []
        for out in soaks:
            samples = [tuple(map(int, s.split())) for s in out["sample"]]
            rss = dict(samples)
            settled = [kb for cycle, kb in samples if cycles * 0.05 <= cycle <= cycles * 0.15]
            tail = [kb for cycle, kb in samples if cycle >= cycles * 0.9]
            soak_rows.append({
                "cycles": int(out["cycles"][0]), "seconds": float(out["seconds"][0]),
                "start_kb": rss[0], "settled_kb": statistics.median(settled), "end_kb": statistics.median(tail),
                "peak_kb": max(kb for _, kb in samples),
                "growth_kb": statistics.median(tail) - statistics.median(settled),
            })
        self.results["soak"] = {"runs": soak_rows, "cycles": cycles}


def qt_version():
    try:
        return subprocess.run(["pkg-config", "--modversion", "Qt5Core"], capture_output=True, text=True).stdout.strip()
    except OSError:
        return "unknown"


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open("/proc/meminfo") as f:
        total_kb = int(f.readline().split()[1])
    return {
        "nproc": os.cpu_count(), "cpu": model, "memory": f"{total_kb / 1024 / 1024:.1f} GiB",
        "qt": qt_version(), "kernel": platform.release(),
        "compiler": subprocess.run(["c++", "--version"], capture_output=True, text=True).stdout.splitlines()[0],
    }


def verdict(ok):
    return "met" if ok else "**missed**"


OWN_MEMORY_GOAL_MIB = 8
OFFSCREEN_GOAL_MS = 15
XVFB_GOAL_RATIO = 1.1


def startup_rows(results):
    rows = []
    for display in ("offscreen", "Xvfb"):
        s = results["startup"].get(display)
        if not s:
            continue
        if display == "offscreen":
            goal, met = f"≤ bare + {OFFSCREEN_GOAL_MS} ms", s["diff_ms"] <= OFFSCREEN_GOAL_MS
        else:
            goal, met = f"≤ {XVFB_GOAL_RATIO} × bare", s["ratio"] <= XVFB_GOAL_RATIO
        rows.append((f"Start-up to first frame ({display})",
                     f"{s['ours_ms']:.0f} ms vs bare {s['bare_ms']:.0f} ms: **{s['diff_ms']:+.1f} ms**, "
                     f"**{s['ratio']:.2f} ×** (pairs {s['diff_min']:+.0f} to {s['diff_max']:+.0f} ms, "
                     f"{s['ratio_min']:.2f}–{s['ratio_max']:.2f} ×); CPU time to first frame "
                     f"{s['ours_cpu_ms']:.0f} vs {s['bare_cpu_ms']:.0f} ms: {s['cpu_ratio']:.2f} ×",
                     goal, verdict(met)))
    for display in ("offscreen", "Xvfb"):
        m = results["memory"].get(display)
        if not m:
            continue
        pictures_mib = m["pictures_bytes"] / 1024 / 1024
        limit_mib = m["bare_kb"] / 1024 + pictures_mib + OWN_MEMORY_GOAL_MIB
        rows.append((f"Peak RSS, catalogue loaded ({display})",
                     f"{m['ours_kb'] / 1024:.1f} MiB vs bare {m['bare_kb'] / 1024:.1f} MiB: "
                     f"**{m['diff_kb'] / 1024:+.1f} MiB** ({m['ratio']:.2f} ×), of which pictures shown "
                     f"{pictures_mib:.2f} MiB and the client's own **{m['own_kb'] / 1024:.1f} MiB**",
                     f"≤ bare + pictures + {OWN_MEMORY_GOAL_MIB} MiB = {limit_mib:.1f} MiB",
                     verdict(m["own_kb"] <= OWN_MEMORY_GOAL_MIB * 1024)))
    for display in ("offscreen", "Xvfb"):
        u = results.get("update_check", {}).get(display)
        if not u:
            continue
        for key, label, unit in (("first_frame", "Start-up to first frame, update check on vs off", "ms"),
                                 ("catalogue", "Catalogue on screen, update check on vs off", "ms"),
                                 ("memory", "Peak RSS, update check on vs off", "KiB")):
            f = u[key]
            rows.append((f"{label} ({display})",
                         f"{f['on']:.0f} vs {f['off']:.0f} {unit}: **{f['diff']:+.1f} {unit}** "
                         f"(pairs {f['diff_min']:+.0f} to {f['diff_max']:+.0f}); noise between "
                         f"runs with it off {f['noise']:.1f} {unit}",
                         "within noise", verdict(abs(f["diff"]) <= f["noise"])))
        f = u["offer_memory"]
        rows.append((f"Peak RSS with the offer of a newer version on screen vs check off ({display})",
                     f"{f['on']:.0f} vs {f['off']:.0f} KiB: **{f['diff']:+.1f} KiB** "
                     f"(pairs {f['diff_min']:+.0f} to {f['diff_max']:+.0f})",
                     "(the offer's dialog; no goal)", "–"))
    return rows


def startup_details(results):
    lines = []
    for display in ("offscreen", "Xvfb"):
        s = results["startup"].get(display)
        if not s:
            continue
        lines.append(
            f"- Start-up, {display}: {s['pairs']} pairs (bare window, client, bare, client …) after one unrecorded "
            f"pair; figures = medians of the per-pair differences and ratios. Clock: the launcher's CLOCK_MONOTONIC "
            f"stamp taken just before starting the process. Cross-check with the kernel's process start time "
            f"(/proc/self/stat, 10 ms steps): bare {s['bare_stat_ms']:.0f} ms, client {s['ours_stat_ms']:.0f} ms. "
            f"The client had its catalogue and pictures on screen {s['catalogue_ms']:.0f} ms after launch. "
            f"All pairs (bare, client ms): " + ", ".join(f"{b:.0f}/{o:.0f}" for b, o in s["all"]) + ".")
    for display in ("offscreen", "Xvfb"):
        u = results.get("update_check", {}).get(display)
        if u:
            lines.append(
                f"- Update check, {display}: {u['pairs']} triples of the client alone after one unrecorded "
                f"triple: check off (VESKARO_UPDATE_CHECK=0), check on against a stand-in shop serving a manifest "
                f"signed with a throw-away key for a version not newer (fetched, verified, refused: what most "
                f"starts meet), and check on against one offering a newer version; each run with a config folder "
                f"of its own. With the check on it had ended a median {u['done_after_catalogue_ms']:.0f} ms after "
                f"the catalogue ({u['offer_after_catalogue_ms']:.0f} ms with the offer), and the peak was read "
                f"300 ms after it ended (with it off, 300 ms after the catalogue). Noise = median difference "
                f"between consecutive runs with the check off.")
    for display in ("offscreen", "Xvfb"):
        m = results["memory"].get(display)
        if m:
            lines.append(
                f"- Memory, {display}: VmHWM of the same runs; the client's read 300 ms after the catalogue and its "
                f"three pictures were in place, the bare window's 300 ms after its first frame. Pictures shown = "
                f"width × height × 4 of every label picture plus the background texture: {m['pictures_bytes']} bytes.")
    return lines


def report(results, info, load_before, load_after, started, finished, notes):
    rows = startup_rows(results)
    if "throughput" in results:
        rows += other_rows(results)
    lines = [
        "# Performance",
        "",
        "Measured by `scripts/bench` (sources in `bench/`); this file is written by it.",
        "",
        "Reproduce: `scripts/bench` (installs what is missing, builds RelWithDebInfo in `build-bench/`, "
        "runs everything under `xvfb-run`, the offscreen figures with `QT_QPA_PLATFORM=offscreen`, rewrites this "
        "file). `scripts/bench --quick` is a shorter smoke run; `scripts/bench --startup` runs only the start-up "
        "pairs and the accounting.",
        "",
        f"Run: {started} – {finished} (UTC). Machine: {info['nproc']} cores, {info['cpu']}, {info['memory']} RAM, "
        f"Linux {info['kernel']}, Qt {info['qt']}, {info['compiler']}. "
        f"Load average (1/5/15 min) before: {load_before}; after: {load_after}.",
        "",
        "| Measurement | Figure (median) | Goal | |",
        "|---|---|---|---|",
    ]
    lines += [f"| {a} | {b} | {c} | {d} |" for a, b, c, d in rows]
    lines += ["", "## Details", ""] + startup_details(results)
    if "throughput" in results:
        lines += other_details(results)
    for display in ("offscreen", "Xvfb"):
        st = results["startup"].get(display)
        if not st or not st.get("steps", {}).get("ours"):
            continue
        b, o = st["steps"]["bare"], st["steps"]["ours"]
        lines += ["", f"Wall clock by start-up step, {display} (ms, medians of the {st['pairs']} runs each; "
                  "steps the bare window does not have are empty):", "",
                  "| Step | Bare window | Client | Client − bare |", "|---|---:|---:|---:|"]
        for key, label in STEP_NAMES:
            if key not in o and key not in b:
                continue
            bv = f"{b[key]:.1f}" if key in b else "–"
            ov = f"{o[key]:.1f}" if key in o else "–"
            dv = o.get(key, 0.0) - b.get(key, 0.0)
            lines.append(f"| {label} | {bv} | {ov} | {dv:+.1f} |")
    if results.get("accounting"):
        lines += ["", "## Start-up accounting, this run", "",
                  "From `bench/account_startup.py`: instruction counts (valgrind's callgrind, the same on a busy "
                  "or an idle machine) of each program up to its first frame, and resident memory by mapping "
                  "(`/proc/self/smaps`).", ""]
        for display in ("offscreen", "Xvfb"):
            if display in results["accounting"]:
                lines += [results["accounting"][display], ""]
    return "\n".join(lines) + "\n\n" + notes


def other_rows(results):
    t, p, i, k = (results[x] for x in ("throughput", "payment", "idle", "soak"))
    cpu = t["figures"]
    version_ms = t["figures"].get("versionInfo/handler + events", float("nan"))
    version_handler_ms = t["figures"].get("versionInfo/handler", float("nan"))
    orders_key = [n for n in t["figures"] if n.startswith("orderList/handler + events") and "CPU" not in n]
    orders_handler_key = [n for n in t["figures"] if n.startswith("orderList/handler/") and "CPU" not in n]
    orders_ms = t["figures"][orders_key[0]] if orders_key else float("nan")
    orders_handler_ms = t["figures"][orders_handler_key[0]] if orders_handler_key else float("nan")
    worst_growth = max(r["growth_kb"] for r in k["runs"])
    return [
        ("Idle CPU, no order, update check armed (Xvfb)",
         f"{i['idle_pct']:.3f} % of a core ({i['idle_cpu_ms']:.0f} ms in {i['seconds']} s)",
         "< 0.5 %", verdict(i["idle_pct"] < 0.5)),
        ("Idle CPU, order polled, update check armed (Xvfb)",
         f"{i['polled_pct']:.3f} % of a core ({i['polled_cpu_ms']:.0f} ms in {i['seconds']} s, "
         f"{i['polls']} polls)",
         "< 0.5 %", verdict(i["polled_pct"] < 0.5)),
        (f"Payment latency, {p['payments']} payments (Xvfb)",
         f"min {p['min']:.0f} / median {p['median']:.0f} / max {p['max']:.0f} ms",
         f"max ≤ {POLL_INTERVAL_MS + 100} ms", verdict(p["max"] <= POLL_INTERVAL_MS + 100)),
        ("\"/version/info/\" reply, 1,000 versions, bytes to widgets (offscreen)",
         f"{version_handler_ms:.1f} ms, CPU {cpu['versionInfo/handler (CPU)']:.1f} ms "
         f"(with the queued events and first paint {version_ms:.1f} ms)",
         "< 100 ms", verdict(version_handler_ms < 100)),
        ("\"/order/mobile/\" reply, 1,000 orders, bytes to widgets (offscreen)",
         f"{orders_handler_ms:.1f} ms, CPU {cpu[orders_handler_key[0] + ' (CPU)']:.1f} ms "
         f"(with the queued events and first paint {orders_ms:.1f} ms"
         + ("" if orders_ms < 100 else ", over 100 ms: see notes") + ")",
         "< 100 ms", verdict(orders_handler_ms < 100)),
        (f"Soak, {k['cycles']} poll cycles × {len(k['runs'])} runs (Xvfb)",
         "RSS growth " + ", ".join(f"{r['growth_kb']:+.0f} KiB" for r in k["runs"])
         + f" (end {k['runs'][-1]['end_kb'] / 1024:.1f} MiB)",
         "< 1 MiB", verdict(worst_growth < 1024)),
    ]


def other_details(results):
    t, p, i, k = (results[x] for x in ("throughput", "payment", "idle", "soak"))
    return [
        f"- Idle: {i['runs']} clients side by side, each {i['seconds']} s without an order and then "
        f"{i['seconds']} s with one unpaid order polled, each with the update check armed (its offer of a newer "
        f"version answered \"稍后\" before the measurement); CPU time = CLOCK_PROCESS_CPUTIME_ID of the client. "
        f"Observed poll interval (between status replies): {i['gap_min']:.0f}–{i['gap_max']:.0f} ms.",
        f"- Payment latency: from sending the GET of the order's pay URL (the shop marks the order paid while "
        f"answering it; median duration {p['pay_call_median']:.1f} ms) to the first repaint of the order "
        f"window's table holding the order as its row. Each payment waits a random 0–1999 ms after the "
        f"payment page shows, so payments fall at every phase of the poll. All figures (ms): "
        + ", ".join(f"{v:.0f}" for v in sorted(p["all"])) + ".",
        f"- Throughput: Google Benchmark, {t['repetitions']} repetitions, median; "
        "\"handler\" = `handleHttpResponse` alone, \"+ events\" = plus the events it left queued. "
        "All figures (ms): " + ", ".join(f"{k2} {v:.2f}" for k2, v in t["figures"].items()) + ".",
        "- Soak: one cycle = one \"/order/pay_status/\" request for the held unpaid order posted through the "
        "window's own `HttpClient`, its HTTP round trip to the stand-in shop, and the reply through "
        "`HttpClient::replyFinished` and `MainWindow::handleHttpResponse`; six cycles in flight at a time. "
        "Growth = median VmRSS over the last 10 % of cycles minus the median over cycles 5–15 % "
        "(after connection set-up and first-use allocations). Runs: "
        + "; ".join(f"{r['cycles']} cycles in {r['seconds']:.0f} s, RSS start {r['start_kb']} KiB, "
                    f"settled {r['settled_kb']:.0f} KiB, end {r['end_kb']:.0f} KiB, peak {r['peak_kb']} KiB"
                    for r in k["runs"]) + ".",
    ]



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--notes", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--startup", action="store_true",
                        help="only the start-up pairs (offscreen and Xvfb) and their accounting")
    parser.add_argument("--no-accounting", action="store_true", help="leave out the callgrind/smaps accounting")
    parser.add_argument("--shop-binary", help="stand-in shop to use (default: the one in --build)")
    parser.add_argument("--json", help="also write the raw figures to this file")
    args = parser.parse_args()

    bench = Bench(args)
    started = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M")
    load_before = load_average()
    info = machine()
    log(f"machine: {info}; load {load_before}")
    shops = []
    try:
        shops = [Shop(bench.shop_binary, bench.workdir, bench.update_envelopes["offer"]),
                 Shop(bench.shop_binary, bench.workdir),
                 Shop(bench.shop_binary, bench.workdir, bench.update_envelopes["current"])]
        for display in ("offscreen", "Xvfb"):
            log(f"start-up and memory, {display} ...")
            bench.startup_and_memory(shops[0], display)
        for display in ("offscreen", "Xvfb"):
            log(f"start-up and memory, update check off and on, {display} ...")
            bench.update_check_pairs(shops[2], shops[0], display)
        if not args.no_accounting:
            for display in ("offscreen", "Xvfb"):
                log(f"start-up accounting, {display} (callgrind) ...")
                bench.accounting(shops[0], display)
        if not args.startup:
            log("reply handling throughput ...")
            bench.throughput_json()
            log("payment latency ...")
            bench.payment_latency(shops[0])
            log("idle cost and soak ...")
            bench.idle_and_soak(shops[0], shops[1])
    finally:
        for shop in shops:
            shop.stop()
        shutil.rmtree(bench.workdir, ignore_errors=True)
    finished = datetime.now(timezone.utc).strftime("%Y-%m-%d %H:%M")
    notes = Path(args.notes).read_text(encoding="utf-8")
    text = report(bench.results, info, load_before, load_average(), started, finished, notes)
    # The Windows figures (scripts/bench --windows) are measured apart: kept as they are.
    output = Path(args.output)
    windows = section_of(output.read_text(encoding="utf-8")) if output.exists() else ""
    output.write_text(text + ("\n" + windows if windows else ""), encoding="utf-8")
    if args.json:
        Path(args.json).write_text(json.dumps(bench.results, indent=1), encoding="utf-8")
    print(text)


if __name__ == "__main__":
    main()
