#!/usr/bin/env python3
"""Throughput and peak memory of `mavelo-conv mail` on a generated archive of over 200 MB.

The archive is the test table's messages (tests/mail/mailcorpus.py: damaged and intact JIS,
base64 and quoted-printable bodies, encoded and raw Subjects, attachments, lying labels, ...)
repeated with their bodies taken in turn from Debian's Japanese manual pages (manpages-ja),
written once into the build folder. The job counts take turns, run after run; their outputs
must be byte for byte one job's (a difference fails the benchmark). The peak memory is that of
every process of a run together (the workers are processes of their own), as proportional set
size: a page shared by several processes counts once among them. Beside them, eight separate
one-job runs on eighths of the archive, side by side, show what the machine gives eight
processes that share nothing at that moment: the ceiling of --jobs 8.

BENCH_MAIL_BASELINE=<another mavelo-conv> times that program's one job beside ours (the
figures of an earlier build, say) and compares its output too. Figures only otherwise.

    python3 bench/mail.py <build dir> [--smoke]

--smoke runs each command once on one round of the test table in a folder of its own, with
the same checks (make check runs it so); its figures mean nothing.
"""
import glob
import gzip
import hashlib
import os
import shutil
import statistics
import subprocess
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
# A smoke run writes its archive into a folder of its own, removed at the end.
WORK = tempfile.mkdtemp(prefix="mavelo-bench-mail-smoke-") if SMOKE else None
ARCHIVE = os.path.join(WORK, "mail.mbox") if SMOKE else \
    os.path.abspath(os.path.join(BUILD, "bench-data", "mail.mbox"))
TARGET = 1 if SMOKE else 200 * 1000 * 1000
REPS = 1 if SMOKE else int(os.environ.get("BENCH_REPS", "3"))
BASELINE = os.environ.get("BENCH_MAIL_BASELINE")
JOBS = 8  # the job count the target names
LARGE = 1 if SMOKE else int(os.environ.get("BENCH_LARGE_MB", "50"))


def pieces():
    """Paragraphs of the manual pages that ISO-2022-JP and CP932 both carry."""
    if SMOKE:
        return ["会議の件でご連絡します。資料は添付のとおりです。\n" * 8]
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


def eighths(path):
    """The archive cut into JOBS parts at From_ lines, for JOBS separate one-job runs side by
    side: what the machine gives JOBS processes that share nothing, the ceiling of --jobs."""
    parts = [f"{path}.part{k}" for k in range(JOBS)]
    if all(os.path.exists(p) for p in parts) and \
            sum(os.path.getsize(p) for p in parts) == os.path.getsize(path):
        return parts
    with open(path, "rb") as f:
        data = f.read()
    cuts = [0] + [data.find(b"\n" + mailcorpus.FROM_LINE, len(data) * k // JOBS) + 1
                  for k in range(1, JOBS)] + [len(data)]
    for k, p in enumerate(parts):
        with open(p, "wb") as f:
            f.write(data[cuts[k]:cuts[k + 1]])
    return parts


def side_by_side(cmds):
    """Wall time of the commands run at once, until the last ends."""
    with open(os.devnull, "wb") as out:
        start = time.perf_counter()
        procs = [subprocess.Popen(c, stdout=out, stderr=subprocess.DEVNULL) for c in cmds]
        status = [p.wait() for p in procs]
        elapsed = time.perf_counter() - start
    if any(s not in (0, 1) for s in status):
        sys.exit("bench: command failed: " + " ".join(cmds[0]))
    return elapsed


def digest(cmd):
    """The SHA-256 of a run's output."""
    h = hashlib.sha256()
    with subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as p:
        for block in iter(lambda: p.stdout.read(1 << 20), b""):
            h.update(block)
    if p.returncode not in (0, 1):
        sys.exit("bench: command failed: " + " ".join(cmd))
    return h.hexdigest()


def process_tree(pid):
    found = [pid]
    try:
        for task in os.listdir(f"/proc/{pid}/task"):
            with open(f"/proc/{pid}/task/{task}/children") as f:
                for child in f.read().split():
                    found += process_tree(int(child))
    except OSError:
        pass
    return found


def pss_kib(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def peak_pss(cmd):
    """The largest proportional set size of all the run's processes together, in MiB, sampled
    every few milliseconds, and the most processes seen at once."""
    peak, most = 0, 0
    with subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) as p:
        while p.poll() is None:
            pids = process_tree(p.pid)
            peak = max(peak, sum(pss_kib(pid) for pid in pids))
            most = max(most, len(pids))
            time.sleep(0.005)
    return peak / 1024, most


def peak_memory(cmd):
    """Peak resident memory (MiB) of one run of cmd."""
    return measured(cmd)[1]


def print_row(label, shown, op, target, value):
    if op is None:
        print(f"  {label:44} {shown:>7}")
        return
    met = value >= target if op == ">=" else value <= target
    print(f"  {label:44} {shown:>7}   target {op} {target:g}: {'met' if met else 'NOT MET'}")


def main():
    path = archive()
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        messages = sum(1 for line in f if line.startswith(b"From sender@"))
    cores = os.cpu_count() or 1
    runs = [("--jobs 1", CONV, ["--jobs", "1"]),
            (f"--jobs {JOBS}", CONV, ["--jobs", str(JOBS)]),
            (f"--jobs {cores} (all cores)", CONV, ["--jobs", str(cores)]),
            ("--text --jobs 1", CONV, ["--text", "--jobs", "1"])]
    if BASELINE:
        runs.append(("baseline --jobs 1", os.path.abspath(BASELINE), ["--jobs", "1"]))
    print()
    print(f"mail archive: {size / 1e6:.1f} MB, {messages} messages (test table x manual pages), "
          f"{REPS} runs each, taking turns, medians")
    if BASELINE:
        print(f"  baseline: {os.path.abspath(BASELINE)}")
    if SMOKE:
        print("smoke run: one round of the test table, each command once; the figures mean "
              "nothing")

    # The same bytes for every job count (and from the baseline): figures for another result
    # would mean nothing.
    want = digest([CONV, "mail", "--jobs", "1", path])
    for label, program, args in runs:
        if "--text" in args:
            continue
        same = digest([program, "mail"] + args + [path]) == want
        print(f"  check: output of {label} is that of --jobs 1: {'yes' if same else 'NO'}")
        if not same:
            sys.exit(f"bench: FAILED, the output of {label} differs from one job's")

    parts = eighths(path)
    separate = f"{JOBS} separate --jobs 1 runs on {JOBS}ths"
    times = {label: [] for label, _, _ in runs}
    times[separate] = []
    for _ in range(REPS):
        for label, program, args in runs:
            times[label].append(timed([program, "mail"] + args + [path]))
        times[separate].append(side_by_side([[CONV, "mail", "--jobs", "1", p] for p in parts]))
    med = {label: statistics.median(t) for label, t in times.items()}
    print(f"  {'mavelo-conv mail':36} {'median s':>9} {'MB/s':>9} {'spread':>7} {'peak MiB':>9}")
    peaks = {}
    for label, program, args in runs:
        t = times[label]
        peaks[label] = peak_pss([program, "mail"] + args + [path])
        print(f"  {label:36} {med[label]:9.2f} {size / med[label] / 1e6:9.1f} "
              f"{(max(t) - min(t)) / med[label]:6.0%} {peaks[label][0]:9.1f}")
    t = times[separate]
    print(f"  {separate:36} {med[separate]:9.2f} {size / med[separate] / 1e6:9.1f} "
          f"{(max(t) - min(t)) / med[separate]:6.0%}")
    print(f"  (messages of {size / messages / 1e3:.1f} kB on average; peak: all processes of a "
          f"run, proportional set size; a few stretches of 256 KB, or the largest message, per "
          f"job)")
    print()
    print("ratios of this run's medians, beside their targets:")
    one, many = med["--jobs 1"], med[f"--jobs {JOBS}"]
    print_row(f"--jobs {JOBS} throughput / --jobs 1", f"{one / many:.2f}", ">=", 5.0, one / many)
    print_row(f"--jobs {cores} throughput / --jobs 1", f"{one / med[runs[2][0]]:.2f}", None,
              None, None)
    # What the machine gives JOBS processes that share nothing, at this moment of its load.
    print_row(f"--jobs {JOBS} throughput / {JOBS} separate runs'", f"{med[separate] / many:.2f}",
              None, None, None)
    if BASELINE:
        gain = med["baseline --jobs 1"] / one
        print_row("--jobs 1 throughput / the baseline's", f"{gain:.2f}", ">=", 1.15, gain)
    per_worker = peaks[f"--jobs {JOBS}"][0] / JOBS
    print_row(f"--jobs {JOBS} peak MiB per job", f"{per_worker:.1f}", None, None, None)
    large_messages()


def large_messages():
    """Peak memory of one large message of each hard shape, against its size."""
    import base64
    folder = os.path.dirname(ARCHIVE)
    os.makedirs(folder, exist_ok=True)
    n = LARGE * 1000 * 1000
    jis = ("日本語のテキストです。\n" * (n // 29)).encode("iso2022_jp")
    sjis = ("日本語のテキストです。\r\n" * (n // 24)).encode("cp932")
    jis_body = b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + jis
    shapes = [
        # Past the longest field the command reads: written as it was.
        ("one header line", b"Subject: " + b"a" * n + b"\n\nbody\n"),
        ("one base64 line", b"Content-Type: text/plain; charset=iso-2022-jp\n"
         b"Content-Transfer-Encoding: base64\n\n" + base64.b64encode(jis[: jis.rindex(b"\n", 0, n * 3 // 4) + 1]) + b"\n"),
        ("a JIS body", jis_body),
        ("a JIS body in an mbox", b"From a@b Thu Jan  1 00:00:00 2026\n" + jis_body + b"\n"),
        # Its UTF-8 is half as long again: in and out are 2.5 times its size.
        ("a Shift-JIS body, CR LF", b"Content-Type: text/plain; charset=shift_jis\r\n\r\n" + sjis),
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
    try:
        main()
    finally:
        if WORK:
            shutil.rmtree(WORK, ignore_errors=True)
