#!/usr/bin/env python3
"""Throughput of mavelo-conv against nkf and glibc's iconv on about 100 MB of Japanese text.

Builds the corpus from Debian's Japanese manual pages (package manpages-ja): their text as
CP932 with CR LF line ends, its JIS form, the JIS form with every ESC replaced by '?', and its
UTF-8 form (for decode --to utf8 and encode --from utf8).
Times every command in one run, alternating, several repetitions each, and prints medians,
MB/s and ratios beside the throughput targets, the filter's peak memory on the corpus and on
ten times it (about 1 GB) beside the memory target, and its time and peak memory on one 100 MB
line and 1 GB of standard input. It fails (exit status 1) when our result differs from
iconv's; the targets are figures to read, not checks.

    python3 bench/run.py <build dir> [--smoke]

--smoke runs every command once on a small text in a folder of its own, with the same checks
of our output against the peers' (make check runs it so); its figures mean nothing.
"""
import glob
import gzip
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
SMOKE = "--smoke" in sys.argv[1:]
BUILD = ARGS[0] if ARGS else "build"
CONV = os.path.abspath(os.path.join(BUILD, "mavelo-conv"))
# The smoke run's folder is made by main().
WORK = None if SMOKE else os.path.abspath(os.path.join(BUILD, "bench-data"))
TARGET = 100 * 1000 * 1000
REPS = 1 if SMOKE else int(os.environ.get("BENCH_REPS", "5"))
# The memory bound is measured on the corpus and on this many copies of it.
LARGE_COPIES = 2 if SMOKE else 10
PEAK_MIB = 4.0
# The long line and the standard input of filter_bounds.
LINE_BYTES = 100 * 1000 if SMOKE else 100 * 1000 * 1000
PLAIN_BYTES = 1000 * 1000 if SMOKE else 1000 * 1000 * 1000
# A small text for the smoke run, which needs no manual pages.
SMOKE_TEXT = ("漢字とかなのメール、ｶﾀｶﾅも。\r\n"
              "plain line, price $@12 (B) end\r\n"
              "（全角）と①㈱、(ISO 646) の件\r\n") * 300


def corpus():
    """The three inputs, built once and kept in the build folder."""
    os.makedirs(WORK, exist_ok=True)
    paths = {k: os.path.join(WORK, k) for k in ("sjis", "jis", "jis-q", "utf8")}
    if not SMOKE and all(os.path.exists(p) and os.path.getsize(p) > TARGET // 2
                         for p in paths.values()):
        return paths
    if SMOKE:
        one = SMOKE_TEXT
    else:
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
    reps = 1 if SMOKE else TARGET // len(sjis_block) + 1
    sjis = sjis_block * reps
    jis = block.encode("iso2022_jp") * reps
    with open(paths["sjis"], "wb") as f:
        f.write(sjis)
    with open(paths["jis"], "wb") as f:
        f.write(jis)
    with open(paths["jis-q"], "wb") as f:
        f.write(jis.replace(b"\x1b", b"?"))
    with open(paths["utf8"], "wb") as f:
        f.write(block.encode("utf-8") * reps)
    return paths


def large_corpus(paths):
    """The Shift-JIS and JIS corpus repeated LARGE_COPIES times, for the memory figures (made
    for these runs only)."""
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


def run(cmd, into=None):
    """Wall time of one run, output to /dev/null, or to the file `into` (emptied before the
    clock starts)."""
    with open(into or os.devnull, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(cmd, stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if status != 0:
        sys.exit("bench: command failed: " + " ".join(cmd))
    return elapsed


def into_pipe(cmd):
    """cmd with its output read through a pipe by cat, which drops it."""
    return ["sh", "-c", '"$@" | cat > /dev/null', "sh"] + cmd


def measured(cmd, feed=None):
    """Wall time (s) and peak resident memory (MiB) of one run, as GNU time reports them:
    measured in a small process of its own, since a child forked from this one would count this
    one's memory. feed: a command whose output reaches cmd through a real pipe."""
    with open(os.devnull, "wb") as out:
        source = subprocess.Popen(feed, stdout=subprocess.PIPE) if feed else None
        stdin = source.stdout if source else subprocess.DEVNULL
        r = subprocess.run(["/usr/bin/time", "-f", "%e %M"] + cmd, stdin=stdin, stdout=out,
                           stderr=subprocess.PIPE)
        if source:
            source.stdout.close()
            source.wait()
    last = r.stderr.decode().strip().splitlines()[-1].split()
    # detect's exit status 1 (nothing found) is a result, not a failure.
    if r.returncode not in (0, 1) or len(last) != 2:
        sys.exit("bench: command failed: " + " ".join(cmd) + "\n" + r.stderr.decode())
    return float(last[0]), int(last[1]) / 1024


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
    to_utf8 = subprocess.run([CONV, "decode", "--to", "utf8", paths["jis"]], capture_output=True,
                             check=True).stdout
    with open(paths["utf8"], "rb") as f:
        utf8 = f.read()
    from_utf8 = subprocess.run([CONV, "encode", "--from", "utf8", paths["utf8"]],
                               capture_output=True, check=True).stdout
    failed = []
    for name, got, want, peer in [
        ("decode equals iconv's", ours, theirs, "iconv"),
        ("decode --to utf8 equals the UTF-8 corpus", to_utf8, utf8, "corpus"),
        ("encode --from utf8 equals encode", from_utf8, back, "encode"),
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


def long_line(path, size):
    """One line of `size` bytes of plain text with '$@' and '(B' in it, no line end."""
    if not (os.path.exists(path) and os.path.getsize(path) == size):
        unit = b"no kanji, price $@12 (B) end; "
        with open(path, "wb") as f:
            f.write((unit * (size // len(unit) + 1))[:size])
    return path


def filter_bounds():
    """Time and peak memory of detection and decoding on one long line and on 1 GB of
    standard input that no line confirms (all of it is kept for decoding), files and pipes."""
    line = long_line(os.path.join(WORK, "line-100mb"), LINE_BYTES)
    plain = f"yes 'no kanji in this line, price $@12 (B) end' | head -c {PLAIN_BYTES}"
    # The same 1 GB as a file, made for these runs only.
    big = os.path.join(WORK, "plain-1gb")
    subprocess.run(["sh", "-c", plain + ' > "$1"', "sh", big], check=True)
    ln, gb = f"{LINE_BYTES / 1e6:g} MB line", f"{PLAIN_BYTES / 1e9:g} GB no confirmation"
    print()
    print("the filter on long lines and large standard input (time s, peak MiB):")
    for label, cmd, feed in [
        (f"detect, {ln}, file", [CONV, "detect", line], None),
        (f"decode, {ln}, file", [CONV, "decode", line], None),
        (f"detect, {ln}, pipe", [CONV, "detect"], ["cat", line]),
        (f"decode, {ln}, pipe", [CONV, "decode"], ["cat", line]),
        (f"detect, {gb}, pipe", [CONV, "detect"], ["sh", "-c", plain]),
        (f"decode, {gb}, pipe", [CONV, "decode"], ["sh", "-c", plain]),
        (f"detect, {gb}, file", [CONV, "detect", big], None),
        (f"decode, {gb}, file", [CONV, "decode", big], None),
    ]:
        seconds, peak = measured(cmd, feed)
        print(f"  {label:36} {seconds:7.2f} s {peak:7.1f} MiB")
    os.remove(big)


def main():
    global WORK
    if SMOKE:
        WORK = tempfile.mkdtemp(prefix="mavelo-bench-smoke-")
    paths = corpus()
    size = os.path.getsize(paths["sjis"])
    jis_size = os.path.getsize(paths["jis"])
    utf8_size = os.path.getsize(paths["utf8"])
    print(f"corpus: {size / 1e6:.1f} MB Shift-JIS, {jis_size / 1e6:.1f} MB JIS "
          f"(Japanese manual pages, CR LF), {REPS} runs each, medians")
    if SMOKE:
        print("smoke run: a small text, each command once; the figures mean nothing")
    check_outputs(paths)

    # Copy baselines (cat of the same input) and the filter into /dev/null, into a file on the
    # same filesystem as the input, and into a pipe.
    out_file = os.path.join(WORK, "out")
    cases = [
        ("copy (cat)", ["cat", paths["jis"]], jis_size),
        ("copy (cat) to a file", ["cat", paths["jis"]], jis_size, out_file),
        ("copy (cat) into a pipe", into_pipe(["cat", paths["jis"]]), jis_size),
        ("copy (cat) Shift-JIS", ["cat", paths["sjis"]], size),
        ("copy (cat) Shift-JIS to a file", ["cat", paths["sjis"]], size, out_file),
        ("decode mavelo-conv", [CONV, "decode", paths["jis"]], jis_size),
        ("decode mavelo-conv to a file", [CONV, "decode", paths["jis"]], jis_size, out_file),
        ("decode mavelo-conv into a pipe", into_pipe([CONV, "decode", paths["jis"]]), jis_size),
        ("decode nkf -J -s", ["nkf", "-J", "-s", paths["jis"]], jis_size),
        ("decode iconv", ["iconv", "-f", "ISO-2022-JP", "-t", "CP932", paths["jis"]], jis_size),
        ("decode mavelo-conv --prefix '?'", [CONV, "decode", "--prefix", "?", paths["jis-q"]], jis_size),
        ("encode mavelo-conv", [CONV, "encode", paths["sjis"]], size),
        ("encode mavelo-conv to a file", [CONV, "encode", paths["sjis"]], size, out_file),
        ("encode mavelo-conv into a pipe", into_pipe([CONV, "encode", paths["sjis"]]), size),
        ("encode nkf -S -j", ["nkf", "-S", "-j", paths["sjis"]], size),
        ("encode iconv", ["iconv", "-f", "CP932", "-t", "ISO-2022-JP", paths["sjis"]], size),
        ("decode --to utf8 mavelo-conv", [CONV, "decode", "--to", "utf8", paths["jis"]], jis_size),
        ("decode --to utf8 iconv", ["iconv", "-f", "ISO-2022-JP", "-t", "UTF-8", paths["jis"]],
         jis_size),
        ("encode --from utf8 mavelo-conv", [CONV, "encode", "--from", "utf8", paths["utf8"]],
         utf8_size),
        ("encode --from utf8 iconv", ["iconv", "-f", "UTF-8", "-t", "ISO-2022-JP", paths["utf8"]],
         utf8_size),
    ]
    times = {case[0]: [] for case in cases}
    for _ in range(REPS):
        for name, cmd, _, *into in cases:
            times[name].append(run(cmd, *into))
    if os.path.exists(out_file):
        os.remove(out_file)
    med = {name: statistics.median(t) for name, t in times.items()}
    rate = {case[0]: case[2] / med[case[0]] / 1e6 for case in cases}
    print()
    print(f"{'command':36} {'median s':>9} {'MB/s':>9} {'spread':>7}")
    for name, *_ in cases:
        t = times[name]
        spread = (max(t) - min(t)) / med[name]
        print(f"{name:36} {med[name]:9.3f} {rate[name]:9.0f} {spread:6.0%}")
    print("  (spread: slowest minus fastest run, over the median)")
    print()
    print("ratios of this run's medians, beside their targets:")
    rows = []
    # Each command against cat copying its own input.
    for what, iconv_target, copy in (("decode", 8.0, "copy (cat)"),
                                     ("encode", 20.0, "copy (cat) Shift-JIS")):
        ours = med[f"{what} mavelo-conv"]
        nkf = next(n for n in med if n.startswith(f"{what} nkf"))
        iconv = next(n for n in med if n.startswith(f"{what} iconv"))
        rows.append((f"{what}: nkf time / our time", med[nkf] / ours, None, None))
        rows.append((f"{what}: iconv time / our time", med[iconv] / ours, ">=", iconv_target))
        rows.append((f"{what}: our MB/s / copy MB/s, /dev/null",
                     rate[f"{what} mavelo-conv"] / rate[copy], ">=", 0.30))
        rows.append((f"{what}: our MB/s / copy MB/s, to a file",
                     rate[f"{what} mavelo-conv to a file"] / rate[copy + " to a file"], ">=",
                     0.8))
    for what in ("decode", "encode"):
        rows.append((f"{what}: our MB/s / copy MB/s, into a pipe",
                     rate[f"{what} mavelo-conv into a pipe"] / rate["copy (cat) into a pipe"],
                     None, None))
    # The UTF-8 side against iconv converting the same text to and from UTF-8.
    for what, target in (("decode --to utf8", 5.0), ("encode --from utf8", 8.0)):
        rows.append((f"{what}: iconv time / our time",
                     med[f"{what} iconv"] / med[f"{what} mavelo-conv"], ">=", target))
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
        for label, cmd, feed in [
            ("decode, file", [CONV, "decode", p["jis"]], None),
            ("decode, pipe", [CONV, "decode"], ["cat", p["jis"]]),
            ("encode, file", [CONV, "encode", p["sjis"]], None),
            ("encode, pipe", [CONV, "encode"], ["cat", p["sjis"]]),
            ("decode --to utf8, file", [CONV, "decode", "--to", "utf8", p["jis"]], None),
        ]:
            _, mib = measured(cmd, feed)
            print_row(f"{size_label}: {label}", f"{mib:.1f}", "<=", PEAK_MIB, mib)
    for path in large.values():
        os.remove(path)
    filter_bounds()
    if SMOKE:
        shutil.rmtree(WORK, ignore_errors=True)


def print_row(label, shown, op, target, value):
    """One figure, and when it has a target, the target and whether this run meets it."""
    if op is None:
        print(f"  {label:40} {shown:>7}")
        return
    met = value >= target if op == ">=" else value <= target
    print(f"  {label:40} {shown:>7}   target {op} {target:g}: {'met' if met else 'NOT MET'}")


if __name__ == "__main__":
    main()
