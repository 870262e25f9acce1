#!/usr/bin/env python3
"""Throughput and peak memory of `mavelo-conv mail` on a generated archive of over 200 MB.

The archive is the test table's messages (tests/mail/mailcorpus.py: damaged and intact JIS,
base64 and quoted-printable bodies, encoded and raw Subjects, attachments, lying labels, ...)
repeated with their bodies taken in turn from Debian's Japanese manual pages (manpages-ja),
written once into the build folder. Figures only, but the output of every job count must be
the same bytes, or the benchmark fails.

    python3 bench/mail.py <build dir> [--smoke]

--smoke runs each command once on one round of the test table in a folder of its own, with
the same check (make check runs it so); its figures mean nothing.
"""
import glob
import gzip
import os
import statistics
import subprocess
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "mail"))
import mailcorpus  # noqa: E402
sys.path.insert(0, HERE)
from run import measured  # noqa: E402  (bench/run.py)

ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
SMOKE = "--smoke" in sys.argv[1:]
BUILD = ARGS[0] if ARGS else "build"
CONV = os.path.abspath(os.path.join(BUILD, "mavelo-conv"))
ARCHIVE = os.path.abspath(os.path.join(BUILD, "bench-data", "mail.mbox"))
TARGET = 200 * 1000 * 1000
REPS = 1 if SMOKE else int(os.environ.get("BENCH_REPS", "3"))


def pieces():
    """Paragraphs of the manual pages that ISO-2022-JP and CP932 both carry."""
    if SMOKE:
        return ["会議の件でご連絡します。資料は添付のとおりです。\n" * 8]
    pages = sorted(glob.glob("/usr/share/man/ja/**/*.gz", recursive=True))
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
    if SMOKE:
        # One round of the test table.
        path = os.path.join(WORK, "mail.mbox")
        with open(path, "wb") as f:
            f.write(mailcorpus.mbox(c.data for c in mailcorpus.cases(sample=pieces()[0])))
        return path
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


def output_digest(cmd):
    """A digest of the command's standard output, read as it comes."""
    import hashlib
    h = hashlib.sha256()
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        for chunk in iter(lambda: p.stdout.read(1 << 20), b""):
            h.update(chunk)
    if p.returncode not in (0, 1):
        sys.exit("bench: command failed: " + " ".join(cmd))
    return h.hexdigest()


def main():
    global WORK
    if SMOKE:
        WORK = tempfile.mkdtemp(prefix="mavelo-bench-mail-smoke-")
    try:
        run_all()
    finally:
        if SMOKE:
            shutil.rmtree(WORK, ignore_errors=True)


WORK = None


def run_all():
    path = archive()
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        messages = sum(1 for line in f if line.startswith(b"From sender@"))
    cores = os.cpu_count() or 1
    print()
    print(f"mail archive: {size / 1e6:.1f} MB, {messages} messages (test table x manual pages), "
          f"{REPS} runs each, medians")
    if SMOKE:
        print("smoke run: one round of the test table, each command once; the figures mean "
              "nothing")
    print(f"{'mavelo-conv mail':36} {'median s':>9} {'MB/s':>9} {'peak MiB':>9}")
    digests = {}
    for label, args in [("--jobs 1", ["--jobs", "1"]), (f"--jobs {cores} (all cores)",
                                                         ["--jobs", str(cores)]),
                        ("--text --jobs 1", ["--text", "--jobs", "1"])]:
        cmd = [CONV, "mail"] + args + [path]
        med = statistics.median(timed(cmd) for _ in range(REPS))
        print(f"{label:36} {med:9.2f} {size / med / 1e6:9.1f} {measured(cmd)[1]:9.1f}")
        if "--text" not in args:
            digests[label] = output_digest(cmd)
    same = len(set(digests.values())) == 1
    print(f"  check: the same output for every job count: {'yes' if same else 'NO'}")
    if not same:
        sys.exit("bench: FAILED, the job counts give different output")
    print(f"(messages of {size / messages / 1e3:.1f} kB on average; the peak holds "
          f"a few stretches of 256 KB, or the largest message, per job)")


if __name__ == "__main__":
    main()
