#!/usr/bin/env python3
"""Start-up time of the filter against nkf and iconv, of the window against a minimal Qt
Widgets window, and the window's text commands timed in-process against decoding.

    python3 bench/startup.py <build dir>

Filter: a 4-byte file decoded by mavelo-conv, nkf and iconv, taking turns, each run started
with posix_spawn and timed to its end; the peak resident memory of decode, encode and detect
(from wait4) on that file and on a 20 MB one, from the file and from a pipe.

Start-up: on a virtual display (Xvfb) of its own, each program is started by xwatch, which
reports when the program's window is mapped and when the program first draws into it (X
DAMAGE). mavelo runs in a folder holding the default settings file, which it reads before
its window is mapped; a WARNING box instead would end the benchmark. The reference is a
QWidget shown by a program of a few lines (bench/desktop/minimal_window.cpp), built here with
the same Qt; a second one (widgets_window.cpp) shows a main window with a menu bar and a
plain-text editor, which, unlike the bare QWidget, draws text and so starts Qt's font system;
a third (label_window.cpp) shows one line of text, the least that starts it.
Runs take turns after warm-up runs; medians and ratios are printed.

Commands: bench/desktop/command_timing, linked with the build's own libraries, runs each text
command in the real window on Qt's offscreen platform (see its output for what each column is).

Figures only: nothing here passes or fails. BENCH_STARTUP_RUNS sets the window's runs
(default 21), BENCH_FILTER_RUNS the filter's (default 300).

    python3 bench/startup.py <build dir> [--smoke]

--smoke starts each program once, without warm-up, and times each command the fewest times
command_timing takes (make check runs it so); its figures mean nothing.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
SMOKE = "--smoke" in sys.argv[1:]
BUILD = os.path.abspath(ARGS[0] if ARGS else "build")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOLS = os.path.join(BUILD, "bench-desktop")
RUNS = 1 if SMOKE else int(os.environ.get("BENCH_STARTUP_RUNS", "21"))
FILTER_RUNS = 1 if SMOKE else int(os.environ.get("BENCH_FILTER_RUNS", "300"))
PEAK_MIB = 4.0
# The size of the filter's large inputs (a smoke run: a small one).
FILTER_BYTES = 200 * 1000 if SMOKE else 20 * 1000 * 1000
WARMUP = 0 if SMOKE else 3
# A window that has not shown by then counts as a failure, not as a figure.
TIMEOUT_S = 30

MAVELO_TITLE = "Mavelo/WIN Version 1.0"
MINIMAL_TITLE = "Minimal Qt window"
WIDGETS_TITLE = "Qt widgets window"
LABEL_TITLE = "Qt label window"


def build_type():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_BUILD_TYPE:"):
                return line.split("=", 1)[1].strip() or "RelWithDebInfo"
    return "RelWithDebInfo"


def build_tools():
    """The minimal window, xwatch and command_timing, in the build folder."""
    configure = ["cmake", "-S", os.path.join(HERE, "desktop"), "-B", TOOLS, "-G", "Ninja",
                 "-DMAVELO_BUILD=" + BUILD, "-DCMAKE_BUILD_TYPE=" + build_type()]
    for cmd in (configure, ["cmake", "--build", TOOLS]):
        r = subprocess.run(cmd, capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("startup: building the benchmark's programs failed:\n" + r.stdout + r.stderr)


class Display:
    """An Xvfb display of the benchmark's own."""

    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            sys.exit("startup: Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait()


def watch(env, cwd, title, program):
    """(mapped, first drawn) in seconds from the start, for one run."""
    r = subprocess.run([os.path.join(TOOLS, "xwatch"), title, str(TIMEOUT_S), program],
                       env=env, cwd=cwd, capture_output=True, text=True)
    if r.returncode != 0:
        sys.exit(f"startup: {os.path.basename(program)}: {r.stderr.strip()}")
    fields = r.stdout.split()
    return float(fields[1]), float(fields[3])


def startup():
    mavelo = os.path.join(BUILD, "mavelo")
    minimal = os.path.join(TOOLS, "minimal_window")
    widgets = os.path.join(TOOLS, "widgets_window")
    label = os.path.join(TOOLS, "label_window")
    scratch = tempfile.mkdtemp(prefix="mavelo-startup-")
    try:
        prefs_dir = os.path.join(scratch, "mavelo")
        other_dir = os.path.join(scratch, "minimal")
        os.makedirs(prefs_dir)
        os.makedirs(other_dir)
        shutil.copyfile(os.path.join(ROOT, "resources", "Mavelo1.prf"),
                        os.path.join(prefs_dir, "Mavelo1.prf"))
        with Display() as display:
            # A home of the run's: the user's kept window placement would change the window
            # measured, and the runs would write it.
            home = os.path.join(scratch, "home")
            os.makedirs(home)
            env = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", HOME=home,
                       XDG_CONFIG_HOME=os.path.join(home, ".config"))
            env.pop("WAYLAND_DISPLAY", None)
            runs = {"mavelo": [], "minimal": [], "widgets": [], "label": []}
            jobs = [("mavelo", prefs_dir, MAVELO_TITLE, mavelo),
                    ("minimal", other_dir, MINIMAL_TITLE, minimal),
                    ("widgets", other_dir, WIDGETS_TITLE, widgets),
                    ("label", other_dir, LABEL_TITLE, label)]
            for k in range(WARMUP + RUNS):
                # The order turns each round, so that none always follows the same one.
                turn = k % len(jobs)
                for name, cwd, title, program in jobs[turn:] + jobs[:turn]:
                    t = watch(env, cwd, title, program)
                    if k >= WARMUP:
                        runs[name].append(t)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)

    med = {name: (statistics.median(t[0] for t in r), statistics.median(t[1] for t in r))
           for name, r in runs.items()}
    spread = {name: (min(t[1] for t in r), max(t[1] for t in r)) for name, r in runs.items()}
    print(f"Start-up on Xvfb, {RUNS} runs each after {WARMUP} warm-up runs, medians:")
    print(f"  {'program':<38} {'mapped':>10} {'first drawn':>12} {'drawn min..max':>18}")
    for name, label in (("mavelo", "mavelo (default settings file)"),
                        ("minimal", "minimal Qt Widgets window"),
                        ("widgets", "menu bar + plain-text editor window"),
                        ("label", "one line of text (QLabel)")):
        m, p = med[name]
        lo, hi = spread[name]
        print(f"  {label:<38} {m * 1e3:7.1f} ms {p * 1e3:9.1f} ms {lo * 1e3:8.1f}..{hi * 1e3:.1f} ms")
    print(f"  ratio mavelo / minimal: mapped {med['mavelo'][0] / med['minimal'][0]:.2f}, "
          f"first drawn {med['mavelo'][1] / med['minimal'][1]:.2f} (target: at most 1.3)")
    print(f"  ratio mavelo / menu bar + editor window: mapped "
          f"{med['mavelo'][0] / med['widgets'][0]:.2f}, first drawn "
          f"{med['mavelo'][1] / med['widgets'][1]:.2f}")
    print(f"  ratio mavelo / one line of text: mapped "
          f"{med['mavelo'][0] / med['label'][0]:.2f}, first drawn "
          f"{med['mavelo'][1] / med['label'][1]:.2f}")


def commands():
    with tempfile.TemporaryDirectory(prefix="mavelo-commands-") as home:
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", HOME=home,
                   XDG_CONFIG_HOME=os.path.join(home, ".config"))
        # A smoke run: the fewest repetitions, on small texts.
        small = ["3", "small"] if SMOKE else []
        r = subprocess.run([os.path.join(TOOLS, "command_timing"),
                            os.path.join(ROOT, "resources", "Mavelo1.prf")] + small,
                           env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    if r.returncode != 0:
        sys.exit("startup: command_timing failed")
    print(r.stdout, end="")


def spawned(cmd):
    """Wall time (s) of one run, output to /dev/null, started with posix_spawn (no copy of
    this process is made, so its own time stays out of the figure)."""
    actions = [(os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
               (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)]
    start = time.perf_counter()
    pid = os.posix_spawn(cmd[0], cmd, os.environ, file_actions=actions)
    _, status = os.waitpid(pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("startup: command failed: " + " ".join(cmd))
    return elapsed


def peak_mib(cmd, piped=None):
    """Peak resident memory (MiB) of one run as GNU time reports it, in a small process of its
    own (a child of this one would count this one's memory); piped: a file that reaches the
    command through a pipe."""
    with open(os.devnull, "wb") as null:
        source = (subprocess.Popen(["cat", piped], stdout=subprocess.PIPE, stderr=null)
                  if piped else None)
        r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd,
                           stdin=source.stdout if source else subprocess.DEVNULL, stdout=null,
                           stderr=subprocess.PIPE)
        if source:
            source.stdout.close()
            source.wait()
    last = r.stderr.decode().strip().splitlines()[-1]
    # detect's exit status 1 (nothing found) is a result, not a failure.
    if r.returncode not in (0, 1) or not last.isdigit():
        sys.exit("startup: command failed: " + " ".join(cmd) + "\n" + r.stderr.decode())
    return int(last) / 1024


def filter_startup():
    conv = os.path.join(BUILD, "mavelo-conv")
    scratch = tempfile.mkdtemp(prefix="mavelo-filter-startup-")
    try:
        four = os.path.join(scratch, "four.txt")
        with open(four, "wb") as f:
            f.write(b"abc\n")
        text = "件名：会議の資料について\r\n本日の会議は十時からです。\r\nplain line\r\n"
        big = {k: os.path.join(scratch, "20mb." + k) for k in ("jis", "sjis", "utf8", "plain")}
        for kind, one in (("jis", text.encode("iso2022_jp")), ("sjis", text.encode("cp932")),
                          ("utf8", text.encode("utf-8")),
                          ("plain", b"no kanji in this line, price $@12 (B) end\n")):
            with open(big[kind], "wb") as f:
                f.write(one * (FILTER_BYTES // len(one)))
        peers = [("mavelo-conv decode", [conv, "decode", four]),
                 ("nkf -J -s", [shutil.which("nkf"), "-J", "-s", four]),
                 ("iconv -f ISO-2022-JP -t CP932",
                  [shutil.which("iconv"), "-f", "ISO-2022-JP", "-t", "CP932", four])]
        if None in (peers[1][1][0], peers[2][1][0]):
            sys.exit("startup: nkf and iconv are needed (scripts/install-deps bench)")
        times = {name: [] for name, _ in peers}
        warm = 0 if SMOKE else 10
        for k in range(warm + FILTER_RUNS):
            turn = k % len(peers)
            for name, cmd in peers[turn:] + peers[:turn]:
                t = spawned(cmd)
                if k >= warm:
                    times[name].append(t)
        med = {name: statistics.median(t) for name, t in times.items()}
        print(f"Filter start-up: a 4-byte file decoded, {FILTER_RUNS} runs each, taking turns, "
              f"medians:")
        for name, _ in peers:
            print(f"  {name:38} {med[name] * 1e3:7.2f} ms")
        ratio = med["mavelo-conv decode"] / med["nkf -J -s"]
        met = "met" if ratio <= 1.3 else "NOT MET"
        print(f"  ratio mavelo-conv / nkf: {ratio:.2f} (target: at most 1.3: {met})")
        print(f"Peak memory of mavelo-conv (MiB), target at most {PEAK_MIB:g}:")
        for label, cmd, piped in [
            ("decode, 4 bytes", [conv, "decode", four], None),
            ("encode, 4 bytes", [conv, "encode", four], None),
            ("detect, 4 bytes", [conv, "detect", four], None),
            ("decode, 20 MB, file", [conv, "decode", big["jis"]], None),
            ("decode, 20 MB, pipe", [conv, "decode"], big["jis"]),
            ("decode --to utf8, 20 MB, file", [conv, "decode", "--to", "utf8", big["jis"]], None),
            ("encode, 20 MB, file", [conv, "encode", big["sjis"]], None),
            ("encode --from utf8, 20 MB, file", [conv, "encode", "--from", "utf8", big["utf8"]],
             None),
            ("encode, 20 MB, pipe", [conv, "encode"], big["sjis"]),
            ("detect, 20 MB, file", [conv, "detect", big["jis"]], None),
            ("detect, 20 MB, pipe", [conv, "detect"], big["jis"]),
            # What detection reads of a pipe is kept for decoding, the first 2 MB in memory.
            ("decode, 20 MB no line confirms, pipe", [conv, "decode"], big["plain"]),
        ]:
            mib = peak_mib(cmd, piped)
            met = "met" if mib <= PEAK_MIB else "NOT MET"
            print(f"  {label:38} {mib:7.1f}   {met}")
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    filter_startup()
    print()
    if not os.path.exists(os.path.join(BUILD, "mavelo")):
        sys.exit(f"startup: {BUILD}/mavelo is not built")
    for tool in ("cmake", "ninja", "Xvfb"):
        if not shutil.which(tool):
            sys.exit(f"startup: {tool} is not installed (scripts/install-deps bench)")
    build_tools()
    if SMOKE:
        print("smoke run: each program started once; the figures mean nothing")
    startup()
    print()
    commands()


if __name__ == "__main__":
    main()
