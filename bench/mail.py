#!/usr/bin/env python3
"""Throughput and peak memory of `mavelo-conv mail` on a generated archive of over 200 MB.

The archive is the test table's messages (tests/mail/mailcorpus.py: damaged and intact JIS,
base64 and quoted-printable bodies, encoded and raw Subjects, attachments, lying labels, ...)
repeated with their bodies taken in turn from Debian's Japanese manual pages (manpages-ja),
written once into the build folder. Figures only: nothing here passes or fails.
"""
import glob
import gzip
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "mail"))
import mailcorpus  # noqa: E402
sys.path.insert(0, HERE)
from run import measured  # noqa: E402  (bench/run.py)


def peak_memory(cmd):
    """Peak resident memory (MiB) of one run of cmd."""
    return measured(cmd)[1]

# mail.py BUILD [--smoke]: --smoke runs every measurement once on a tiny archive (make check).
SMOKE = "--smoke" in sys.argv[2:]
BUILD = sys.argv[1] if len(sys.argv) > 1 else "build"
CONV = os.path.abspath(os.path.join(BUILD, "mavelo-conv"))
ARCHIVE = os.path.abspath(os.path.join(BUILD, "bench-data", "smoke" if SMOKE else "",
                                       "mail.mbox"))
TARGET = 200 * 1000 if SMOKE else 200 * 1000 * 1000
REPS = 1 if SMOKE else int(os.environ.get("BENCH_REPS", "3"))
LARGE = 1 if SMOKE else int(os.environ.get("BENCH_LARGE_MB", "50"))


def pieces():
    """Paragraphs of the manual pages that ISO-2022-JP and CP932 both carry."""
    pages = sorted(glob.glob("/usr/share/man/ja/**/*.gz", recursive=True))
    if not pages and SMOKE:
        return [mailcorpus.body_text(k) for k in range(5)]
    if not pages:
        sys.exit("bench: no Japanese manual pages found (package manpages-ja)")
    out = []
    for page in pages:
        with gzip.open(page, "rb") as f:
            text = f.read().decode("utf-8", "replace")
        text = text.encode("cp932", "ignore").decode("cp932")
        text = text.encode("iso2022_jp", "ignore").decode("iso2022_jp")
        lines = [l for l in text.replace("\r\n", "\n").split("\n") if l.strip()]
        for k in range(0, len(lines), 40):
            chunk = "\n".join(lines[k:k + 40]) + "\n"
            if len(chunk) > 200:
                out.append(chunk)
    return out


def archive():
    if os.path.exists(ARCHIVE) and os.path.getsize(ARCHIVE) >= TARGET:
        return ARCHIVE
    os.makedirs(os.path.dirname(ARCHIVE), exist_ok=True)
    texts = pieces()
    size = 0
    with open(ARCHIVE + ".tmp", "wb") as f:
        k = 0
        while size < TARGET:
            batch = mailcorpus.cases(sample=texts[k % len(texts)])
            data = mailcorpus.mbox(c.data for c in batch)
            f.write(data)
            size += len(data)
            k += 1
    os.replace(ARCHIVE + ".tmp", ARCHIVE)
    return ARCHIVE


def timed(cmd):
    with open(os.devnull, "wb") as out:
        start = time.perf_counter()
        status = subprocess.call(cmd, stdout=out, stderr=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
    if status not in (0, 1):
        sys.exit("bench: command failed: " + " ".join(cmd))
    return elapsed


def main():
    path = archive()
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        messages = sum(1 for line in f if line.startswith(b"From sender@"))
    cores = os.cpu_count() or 1
    print()
    print(f"mail archive: {size / 1e6:.1f} MB, {messages} messages (test table x manual pages), "
          f"{REPS} runs each, medians")
    print(f"{'mavelo-conv mail':36} {'median s':>9} {'MB/s':>9} {'peak MiB':>9}")
    for label, args in [("--jobs 1", ["--jobs", "1"]), (f"--jobs {cores} (all cores)",
                                                         ["--jobs", str(cores)]),
                        ("--text --jobs 1", ["--text", "--jobs", "1"])]:
        cmd = [CONV, "mail"] + args + [path]
        med = statistics.median(timed(cmd) for _ in range(REPS))
        print(f"{label:36} {med:9.2f} {size / med / 1e6:9.1f} {peak_memory(cmd):9.1f}")
    print(f"(messages of {size / messages / 1e3:.1f} kB on average; the peak holds "
          f"a few stretches of 256 KB per job)")
    large_messages()


def large_messages():
    """Peak memory of one large message of each hard shape, against its size."""
    import base64
    folder = os.path.dirname(ARCHIVE)
    os.makedirs(folder, exist_ok=True)
    n = LARGE * 1000 * 1000
    jis = ("日本語のテキストです。\n" * (n // 29)).encode("iso2022_jp")
    shapes = [
        ("one header line", b"Subject: " + b"a" * n + b"\n\nbody\n"),
        ("one base64 line", b"Content-Type: text/plain; charset=iso-2022-jp\n"
         b"Content-Transfer-Encoding: base64\n\n" + base64.b64encode(jis[: n * 3 // 4]) + b"\n"),
        ("a JIS body", b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + jis),
    ]
    print()
    print(f"{'one large message, --jobs 1':36} {'MB':>9} {'peak MiB':>9} {'x size':>9}")
    for label, data in shapes:
        path = os.path.join(folder, "large.eml")
        with open(path, "wb") as f:
            f.write(data)
        peak = peak_memory([CONV, "mail", "--jobs", "1", path])
        os.remove(path)
        print(f"{label:36} {len(data) / 1e6:9.1f} {peak:9.1f} "
              f"{peak * 1048576 / len(data):9.1f}")


if __name__ == "__main__":
    main()
