#!/usr/bin/env python3
"""Throughput of mavelo-conv against nkf and glibc's iconv on about 100 MB of Japanese text.

Builds the corpus from Debian's Japanese manual pages (package manpages-ja): their text as
CP932 with CR LF line ends, its JIS form, and the JIS form with every ESC replaced by '?'.
Times every command in one run, alternating, several repetitions each, and prints medians,
MB/s and ratios, and the filter's peak memory. It fails (exit status 1) when our result differs
from iconv's: figures for a wrong result mean nothing.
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


def first_difference(a, b):
    step = 1 << 16
    for k in range(0, min(len(a), len(b)), step):
        x, y = a[k:k + step], b[k:k + step]
        if x != y:
            return k + next((j for j in range(min(len(x), len(y))) if x[j] != y[j]),
                            min(len(x), len(y)))
    return min(len(a), len(b))


def check_outputs(paths):
    """Our decoder and encoder give the bytes the peers give on this corpus; a difference ends
    the benchmark with a failure, since figures for a wrong result mean nothing."""
    ours = subprocess.run([CONV, "decode", paths["jis"]], capture_output=True, check=True).stdout
    theirs = subprocess.run(["iconv", "-f", "ISO-2022-JP", "-t", "CP932", paths["jis"]],
                            capture_output=True, check=True).stdout
    with open(paths["sjis"], "rb") as f:
        sjis = f.read()
    back = subprocess.run([CONV, "encode", paths["sjis"]], capture_output=True, check=True).stdout
    back_decoded = subprocess.run(["iconv", "-f", "ISO-2022-JP", "-t", "CP932"], input=back,
                                  capture_output=True, check=True).stdout
    failed = []
    for name, got, want, peer in [
        ("decode equals iconv's", ours, theirs, "iconv"),
        ("decode equals the Shift-JIS corpus", ours, sjis, "corpus"),
        ("encode decodes back (iconv)", back_decoded, sjis, "corpus"),
    ]:
        ok = got == want
        print(f"  check: {name}: {'yes' if ok else 'NO'}")
        if not ok:
            failed.append(f"{name}: ours {len(got)} bytes, {peer} {len(want)} bytes, first "
                          f"difference at byte {first_difference(got, want)}")
    if failed:
        sys.exit("bench: FAILED, our result differs from the peer's:\n  " + "\n  ".join(failed))


def main():
    paths = corpus()
    size = os.path.getsize(paths["sjis"])
    jis_size = os.path.getsize(paths["jis"])
    print(f"corpus: {size / 1e6:.1f} MB Shift-JIS, {jis_size / 1e6:.1f} MB JIS "
          f"(Japanese manual pages, CR LF), {REPS} runs each, medians")
    check_outputs(paths)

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
    print(f"{'command':36} {'median s':>9} {'MB/s':>9}")
    for name, _, _ in cases:
        print(f"{name:36} {med[name]:9.3f} {rate[name]:9.0f}")
    print()
    for what in ("decode", "encode"):
        ours = med[f"{what} mavelo-conv"]
        for peer in ("nkf", "iconv"):
            key = next(n for n in med if n.startswith(f"{what} {peer}"))
            print(f"{what}: {peer} time / our time = {med[key] / ours:5.1f}")
        print(f"{what}: our throughput / copy throughput = {rate[f'{what} mavelo-conv'] / rate['copy (cat)']:.2f}")
    # No peer repairs a lost ESC; a '?' that the text itself holds in front of "(B" can read as
    # a shift-out, so this output is not compared with the others, only timed.
    substitute = med["decode mavelo-conv --prefix '?'"] / med["decode mavelo-conv"]
    print(f"decode with '?' time / decode with ESC time = {substitute:.2f}")

    print()
    print("peak memory of mavelo-conv (MiB):")
    for label, cmd, stdin in [
        ("decode, file", [CONV, "decode", paths["jis"]], None),
        ("decode, standard input", [CONV, "decode"], paths["jis"]),
        ("encode, file", [CONV, "encode", paths["sjis"]], None),
        ("encode, standard input", [CONV, "encode"], paths["sjis"]),
        ("decode --to utf8, file", [CONV, "decode", "--to", "utf8", paths["jis"]], None),
    ]:
        print(f"  {label:28} {peak_memory(cmd, stdin):6.1f}")


if __name__ == "__main__":
    main()
