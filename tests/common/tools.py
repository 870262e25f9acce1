"""Helpers the Python tests share: finding a tool, running a command, an Xvfb display, a
program started with its output kept."""
import os
import shutil
import subprocess
import tempfile

# Guards against a hung tool or window; no speed is judged.
TIMEOUT = 60


def need(tool):
    """The path of an installed tool; a failure that names it when it is missing."""
    path = shutil.which(tool)
    if not path:
        raise AssertionError(f"{tool} is not installed (scripts/install-deps installs it)")
    return path


def run(cmd, **kw):
    """subprocess.run, its output captured and its time bounded unless told otherwise."""
    kw.setdefault("capture_output", True)
    kw.setdefault("timeout", TIMEOUT)
    return subprocess.run(cmd, **kw)


class Display:
    """An Xvfb display of the test's own. -noreset: an X server resets itself when its last
    client leaves, and refuses connections meanwhile; the programs and xdotool come and go."""

    def __enter__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(
            [need("Xvfb"), "-displayfd", str(write), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.proc.kill()
            raise AssertionError("Xvfb did not start")
        self.name = ":" + number
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(timeout=TIMEOUT)


class LoggedPrograms:
    """For a test case: a program started with its output kept, for the failure messages."""

    def start(self, argv, env, cwd):
        self.log = tempfile.TemporaryFile()
        return subprocess.Popen(argv, env=env, cwd=cwd, stdout=self.log, stderr=self.log)

    def output(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def stop(self, proc):
        if proc.poll() is None:
            proc.kill()
        proc.wait(timeout=TIMEOUT)
        self.log.close()
