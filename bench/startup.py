#!/usr/bin/env python3
"""Start-up time of the window against a minimal Qt Widgets window, and the window's text
commands timed in-process against decoding.

    python3 bench/startup.py <build dir>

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

Figures only: nothing here passes or fails. BENCH_STARTUP_RUNS sets the runs (default 21).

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

ARGS = [a for a in sys.argv[1:] if a != "--smoke"]
SMOKE = "--smoke" in sys.argv[1:]
BUILD = os.path.abspath(ARGS[0] if ARGS else "build")
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
TOOLS = os.path.join(BUILD, "bench-desktop")
RUNS = 1 if SMOKE else int(os.environ.get("BENCH_STARTUP_RUNS", "21"))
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


def main():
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
