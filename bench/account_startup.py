#!/usr/bin/env python3
"""Accounts for the client's start-up work and memory above the bare window.

Measures that do not depend on how busy the machine is:
- instructions to the first frame, per thread and per start-up step, from
  valgrind's callgrind (both programs stop at their first frame:
  VESKARO_BENCH_STOP_AT_FIRST_FRAME=1);
- resident memory by kind of mapping once the catalogue is in (bare window:
  300 ms after its first frame), from /proc/self/smaps (bench/account_memory.py).

Runs on the display it is given (QT_QPA_PLATFORM=offscreen or an X server in
DISPLAY) and prints Markdown tables. scripts/bench runs it once offscreen and
once under Xvfb; it can also be run on its own against any build directory:

  bench/account_startup.py --build build-bench --platform offscreen --shop-api URL --shop-beacon URL
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import account_memory  # noqa: E402

BARE = "veskaro-bench-bare-window"
CLIENT = "veskaro-bench-startup-client"

# (label, function as callgrind_annotate names it, program); inclusive counts on the main thread.
STEPS = [
    ("Process start to main (loading and relocating libraries)", "rtld.c:_dl_start", None),
    ("QApplication constructor (display connection, platform plug-in)",
     "QApplication::QApplication(int&, char**, int)", None),
    ("Start-up steps 3 to 7 (font and its substitution check, log, shortcut, pictures)",
     "StoreFront::prepareApplication()", CLIENT),
    ("  of which: the font database (fontconfig set-up and font list)", "QFontDatabase::createDatabase()", CLIENT),
    ("Window constructor", "MainWindow::MainWindow(QWidget*)", CLIENT),
    ("Window constructor", "QMainWindow::QMainWindow(QWidget*, QFlags<Qt::WindowType>)", BARE),
    ("  of which: widget tree (setupUi)", "Ui_MainWindow::setupUi(QMainWindow*)", CLIENT),
    ("  of which: API client (network access manager)", "HttpClient::HttpClient(QObject*)", CLIENT),
    ("  of which: first request", "HttpClient::postRequest(QString const&, QByteArray const&)", CLIENT),
    ("  of which: styling", "MainWindow::applyStyling()", CLIENT),
    ("    of which: the six selling-point JPEGs", "QPixmap::load(QString const&, char const*, "
     "QFlags<Qt::ImageConversionFlag>)", CLIENT),
    ("    of which: the two button icons (PNG)", ("ResourcePicture::icon(QString const&)", "QIcon::QIcon(QString const&)"),
     CLIENT),
    ("show() (polish, style sheets, layout, text layout and font loading)", "QWidget::show()", None),
    ("  of which: fonts loaded for the texts", "QFontDatabase::load(QFontPrivate const*, int)", None),
    ("Event loop to the first frame (paint, glyphs, flush)", "QApplication::exec()", None),
    ("Across the rows above: fontconfig set-up on the main thread (the bare window's for its default font)",
     "FcInitLoadConfigAndFonts", None),
]


def run_env(args, extra=None):
    env = dict(os.environ)
    env.update({"VESKARO_API_BASE_URL": args.shop_api, "VESKARO_BEACON_URL": args.shop_beacon})
    if args.platform == "offscreen":
        env["QT_QPA_PLATFORM"] = "offscreen"
    else:
        env.pop("QT_QPA_PLATFORM", None)
    env.update(extra or {})
    return env


def inclusive_counts(outfile):
    """{function: inclusive Ir} of one callgrind output file."""
    done = subprocess.run(["callgrind_annotate", "--inclusive=yes", "--threshold=100", outfile],
                          capture_output=True, text=True, check=True)
    counts, total = {}, 0
    for line in done.stdout.splitlines():
        m = re.match(r"^\s*([\d,]+) \(\s*[\d.]+%\)\s+(.*?)(?: \[[^\]]*\])?$", line)
        if not m:
            continue
        value = int(m.group(1).replace(",", ""))
        name = m.group(2)
        if name == "PROGRAM TOTALS":
            total = value
            continue
        # "file:function"; keep the first (largest) entry of every name.
        counts.setdefault(name.split(":", 1)[1] if ":" in name and not name.startswith("???:") else
                          name[4:] if name.startswith("???:") else name, value)
        counts.setdefault(name, value)
    return total, counts


def callgrind(args, program, workdir):
    prefix = str(Path(workdir) / f"cg.{program}")
    subprocess.run(["valgrind", "--tool=callgrind", "--separate-threads=yes", f"--callgrind-out-file={prefix}",
                    str(Path(args.build) / "bench" / program)],
                   env=run_env(args, {"VESKARO_BENCH_STOP_AT_FIRST_FRAME": "1"}),
                   capture_output=True, text=True, timeout=600, check=True)
    threads = sorted(p for p in Path(workdir).glob(f"cg.{program}-*"))
    result = {"threads": []}
    for i, path in enumerate(threads):
        total, counts = inclusive_counts(str(path))
        if i == 0:
            result["main"] = total
            result["counts"] = counts
        else:
            result["threads"].append(total)
    return result


def lookup(counts, function):
    """Inclusive count of a function; of the first that ran where alternatives are given."""
    if isinstance(function, tuple):
        return next((v for v in (lookup(counts, f) for f in function) if v), 0)
    if function in counts:
        return counts[function]
    for name, value in counts.items():
        if name.endswith(function):
            return value
    return 0


def smaps(args, program, workdir):
    target = str(Path(workdir) / f"{program}.smaps")
    subprocess.run([str(Path(args.build) / "bench" / program)], env=run_env(args, {"VESKARO_BENCH_SMAPS": target}),
                   capture_output=True, text=True, timeout=120, check=True)
    return account_memory.account(target, (BARE, CLIENT))


def mi(value):
    return f"{value / 1e6:.1f}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--platform", choices=("offscreen", "xcb"), required=True)
    parser.add_argument("--shop-api", required=True)
    parser.add_argument("--shop-beacon", required=True)
    parser.add_argument("--title", default="")
    args = parser.parse_args()
    where = "offscreen" if args.platform == "offscreen" else "Xvfb"

    with tempfile.TemporaryDirectory(prefix="veskaro-account-") as workdir:
        bare, ours = callgrind(args, BARE, workdir), callgrind(args, CLIENT, workdir)
        bare_mem, ours_mem = smaps(args, BARE, workdir), smaps(args, CLIENT, workdir)

    lines = [f"Instructions to the first frame, {where}{args.title} (callgrind; millions; inclusive, main thread):", "",
             "| Step | Bare window | Client | Client − bare |", "|---|---:|---:|---:|"]
    seen = set()
    for label, function, program in STEPS:
        b = lookup(bare["counts"], function) if program in (None, BARE) else None
        o = lookup(ours["counts"], function) if program in (None, CLIENT) else None
        if label in seen:
            continue
        if program == BARE:
            # The bare window's constructor sits on the client's constructor row.
            continue
        if label == "Window constructor":
            b = lookup(bare["counts"], "QMainWindow::QMainWindow(QWidget*, QFlags<Qt::WindowType>)")
        seen.add(label)
        lines.append(f"| {label} | {mi(b) if b is not None else '–'} | {mi(o) if o is not None else '–'} | "
                     f"{'%+.1f' % ((o - b) / 1e6) if b is not None and o is not None else ''} |")
    lines.append(f"| **Main thread, whole start-up** | **{mi(bare['main'])}** | **{mi(ours['main'])}** | "
                 f"**{(ours['main'] - bare['main']) / 1e6:+.1f}** |")
    other_b = sum(bare["threads"])
    other_o = sum(ours["threads"])
    lines.append(f"| Other threads ({len(bare['threads'])} / {len(ours['threads'])}): "
                 + ", ".join(mi(t) for t in ours["threads"]) + " | "
                 f"{mi(other_b)} | {mi(other_o)} | {(other_o - other_b) / 1e6:+.1f} |")
    lines += ["", f"Resident memory by kind of mapping, {where}{args.title} (KiB; bare window 300 ms after its "
              "first frame, client 300 ms after its catalogue and pictures were in):", "",
              "| Mapping | Bare window | Client | Client − bare |", "|---|---:|---:|---:|"]
    names = sorted(set(bare_mem) | set(ours_mem),
                   key=lambda n: -(ours_mem.get(n, {}).get("rss", 0) - bare_mem.get(n, {}).get("rss", 0)))
    for n in names:
        rb, ro = bare_mem.get(n, {}).get("rss", 0), ours_mem.get(n, {}).get("rss", 0)
        if rb or ro:
            lines.append(f"| {n} | {rb} | {ro} | {ro - rb:+d} |")
    tb = sum(g["rss"] for g in bare_mem.values())
    to = sum(g["rss"] for g in ours_mem.values())
    lines.append(f"| **Total** | **{tb}** | **{to}** | **{to - tb:+d}** |")
    print("\n".join(lines))


if __name__ == "__main__":
    main()
