#!/usr/bin/env python3
"""Throughput of mavelo-conv against nkf and glibc's iconv on about 100 MB of Japanese text.

Builds the corpus from Debian's Japanese manual pages (package manpages-ja): their text as
CP932 with CR LF line ends, its JIS form, and the JIS form with every ESC replaced by '?'.
Times every command in one run, alternating, several repetitions each, and prints medians,
MB/s and ratios beside the throughput targets, and the filter's peak memory on the corpus and
on ten times it (about 1 GB) beside the memory target. Figures only: nothing here passes or
fails.
"""
import glob
import gzip
import os
import statistics
import subprocess
import sys
import time

BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CONV = os.path.abspath(os.path.join(BUILD, "mavelo-conv"))
WORK = os.path.abspath(os.path.join(BUILD, "bench-data"))
TARGET = 100 * 1000 * 1000
REPS = int(os.environ.get("BENCH_REPS", "5"))
# The memory bound is checked on the corpus and on this many copies of it.
LARGE_COPIES = 10
PEAK_MIB = 4.0


def corpus():
    """The three inputs, built once and kept in the build folder."""
    os.makedirs(WORK, exist_ok=True)
    paths = {k: os.path.join(WORK, k) for k in ("sjis", "jis", "jis-q")}
    if all(os.path.exists(p) and os.path.getsize(p) > TARGET // 2 for p in paths.values()):
        return paths
    pages = sorted(glob.glob("/usr/share/man/ja/**/*.gz", recursive=True))
    if not pages:
        sys.exit("bench: no Japanese manual pages found (package manpages-ja)")
    text = []
    for page in pages:
        with gzip.open(page, "rb") as f:
            text.append(f.read().decode("utf-8", "replace"))
    one = "".join(text)
    # Keep what both CP932 and ISO-2022-JP carry, so that every tool reads every byte alike.
    both = one.encode("cp932", "ignore").decode("cp932")
    jis_once = both.encode("iso2022_jp", "ignore").decode("iso2022_jp")
    lines = jis_once.replace("\r\n", "\n").split("\n")
    block = "\r\n".join(lines)
    sjis_block = block.encode("cp932")
    reps = TARGET // len(sjis_block) + 1
    sjis = sjis_block * reps
    jis = block.encode("iso2022_jp") * reps
    with open(paths["sjis"], "wb") as f:
        f.write(sjis)
    with open(paths["jis"], "wb") as f:
        f.write(jis)
    with open(paths["jis-q"], "wb") as f:
        f.write(jis.replace(b"\x1b", b"?"))
    return paths


def large_corpus(paths):
    """The Shift-JIS and JIS corpus repeated LARGE_COPIES times, for the memory figures."""
    large = {k: paths[k] + f"-x{LARGE_COPIES}" for k in ("sjis", "jis")}
    for k, path in large.items():
        want = os.path.getsize(paths[k]) * LARGE_COPIES
        if os.path.exists(path) and os.path.getsize(path) == want:
            continue
        with open(paths[k], "rb") as f:
            one = f.read()
        with open(path, "wb") as f:
            for _ in range(LARGE_COPIES):
                f.write(one)
    return large


def run(cmd):
    """Wall time of one run, output to /dev/null."""
    with open(os.devnull, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(cmd, stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("bench: command failed: " + " ".join(cmd))
    return elapsed


def peak_memory(cmd, stdin_path=None):
    """Peak resident memory (MiB) of one run, as GNU time reports it: measured in a small
    process of its own, since a child forked from this one would count this one's memory."""
    with open(os.devnull, "wb") as out:
        stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdin=stdin, stdout=out,
                           stderr=subprocess.PIPE, check=True)
        if stdin_path:
            stdin.close()
    return int(r.stderr.decode().strip().splitlines()[-1]) / 1024


def check_outputs(paths):
    """Our decoder and encoder give the bytes the peers give on this corpus."""
    ours = subprocess.run([CONV, "decode", paths["jis"]], capture_output=True, check=True).stdout
    theirs = subprocess.run(["iconv", "-f", "ISO-2022-JP", "-t", "CP932", paths["jis"]],
                            capture_output=True, check=True).stdout
    with open(paths["sjis"], "rb") as f:
        sjis = f.read()
    back = subprocess.run([CONV, "encode", paths["sjis"]], capture_output=True, check=True).stdout
    return {
        "decode equals iconv's": ours == theirs == sjis,
        "encode decodes back (iconv)": subprocess.run(
            ["iconv", "-f", "ISO-2022-JP", "-t", "CP932"], input=back, capture_output=True,
            check=True).stdout == sjis,
    }


def main():
    paths = corpus()
    size = os.path.getsize(paths["sjis"])
    jis_size = os.path.getsize(paths["jis"])
    print(f"corpus: {size / 1e6:.1f} MB Shift-JIS, {jis_size / 1e6:.1f} MB JIS "
          f"(Japanese manual pages, CR LF), {REPS} runs each, medians")
    for name, ok in check_outputs(paths).items():
        print(f"  check: {name}: {'yes' if ok else 'NO'}")

    cases = [
        ("copy (cat)", ["cat", paths["jis"]], jis_size),
        ("decode mavelo-conv", [CONV, "decode", paths["jis"]], jis_size),
        ("decode nkf -J -s", ["nkf", "-J", "-s", paths["jis"]], jis_size),
        ("decode iconv", ["iconv", "-f", "ISO-2022-JP", "-t", "CP932", paths["jis"]], jis_size),
        ("decode mavelo-conv --prefix '?'", [CONV, "decode", "--prefix", "?", paths["jis-q"]], jis_size),
        ("encode mavelo-conv", [CONV, "encode", paths["sjis"]], size),
        ("encode nkf -S -j", ["nkf", "-S", "-j", paths["sjis"]], size),
        ("encode iconv", ["iconv", "-f", "CP932", "-t", "ISO-2022-JP", paths["sjis"]], size),
    ]
    times = {name: [] for name, _, _ in cases}
    for _ in range(REPS):
        for name, cmd, _ in cases:
            times[name].append(run(cmd))
    med = {name: statistics.median(t) for name, t in times.items()}
    rate = {name: n / med[name] / 1e6 for name, _, n in cases}
    print()
    print(f"{'command':36} {'median s':>9} {'MB/s':>9} {'spread':>7}")
    for name, _, _ in cases:
        t = times[name]
        spread = (max(t) - min(t)) / med[name]
        print(f"{name:36} {med[name]:9.3f} {rate[name]:9.0f} {spread:6.0%}")
    print("  (spread: slowest minus fastest run, over the median)")
    print()
    print("ratios of this run's medians, beside their targets:")
    rows = []
    for what, iconv_target, copy_target in (("decode", 8.0, 0.30), ("encode", 20.0, 0.25)):
        ours = med[f"{what} mavelo-conv"]
        nkf = next(n for n in med if n.startswith(f"{what} nkf"))
        iconv = next(n for n in med if n.startswith(f"{what} iconv"))
        rows.append((f"{what}: nkf time / our time", med[nkf] / ours, None, None))
        rows.append((f"{what}: iconv time / our time", med[iconv] / ours, ">=", iconv_target))
        rows.append((f"{what}: our MB/s / copy MB/s",
                     rate[f"{what} mavelo-conv"] / rate["copy (cat)"], ">=", copy_target))
    # No peer repairs a lost ESC; a '?' that the text itself holds in front of "(B" can read as
    # a shift-out, so this output is not compared with the others, only timed.
    rows.append(("decode with '?' time / with ESC time",
                 med["decode mavelo-conv --prefix '?'"] / med["decode mavelo-conv"], "<=", 1.3))
    for label, value, op, target in rows:
        print_row(label, f"{value:.2f}", op, target, value)

    print()
    print(f"peak memory of mavelo-conv (MiB), target <= {PEAK_MIB:g} at any size:")
    large = large_corpus(paths)
    for size_label, p in (("100 MB", paths), ("1 GB", large)):
        for label, cmd, stdin in [
            ("decode, file", [CONV, "decode", p["jis"]], None),
            ("decode, standard input", [CONV, "decode"], p["jis"]),
            ("encode, file", [CONV, "encode", p["sjis"]], None),
            ("encode, standard input", [CONV, "encode"], p["sjis"]),
            ("decode --to utf8, file", [CONV, "decode", "--to", "utf8", p["jis"]], None),
        ]:
            mib = peak_memory(cmd, stdin)
            print_row(f"{size_label}: {label}", f"{mib:.1f}", "<=", PEAK_MIB, mib)


def print_row(label, shown, op, target, value):
    """One figure, and when it has a target, the target and whether this run meets it."""
    if op is None:
        print(f"  {label:40} {shown:>7}")
        return
    met = value >= target if op == ">=" else value <= target
    print(f"  {label:40} {shown:>7}   target {op} {target:g}: {'met' if met else 'NOT MET'}")


if __name__ == "__main__":
    main()
