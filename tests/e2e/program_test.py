#!/usr/bin/env python3
"""The mavelo program's command line: --help and --version, a missing or unreachable display,
a wrong option, and FILE loaded into the real window on a virtual display.

    program_test.py <path to mavelo> <default Mavelo1.prf> <version> [unittest arguments]
"""
import atexit
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

MAVELO = os.path.abspath(sys.argv[1])
PREFS = os.path.abspath(sys.argv[2])
VERSION = sys.argv[3]
TITLE = "Mavelo/WIN Version 1.0"
# Guards against a hung program; no speed is judged.
TIMEOUT = 30


def need(tool):
    path = shutil.which(tool)
    if not path:
        raise unittest.SkipTest(f"{tool} is not installed (scripts/install-deps installs it)")
    return path


# The program's own settings go to a home of the test's, never the user's.
HOME = tempfile.mkdtemp(prefix="mavelo-program-home-")
atexit.register(shutil.rmtree, HOME, ignore_errors=True)


def env_without_display(**extra):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
    env.update(HOME=HOME, XDG_CONFIG_HOME=os.path.join(HOME, ".config"))
    env.update(extra)
    return env


def run(args, env=None, cwd=None):
    return subprocess.run([MAVELO] + args, env=env or env_without_display(), cwd=cwd,
                          capture_output=True, timeout=TIMEOUT)


class CommandLineTest(unittest.TestCase):
    def test_help_and_version_print_and_exit_without_a_display(self):
        r = run(["--help"])
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertTrue(r.stdout.startswith(b"Usage: mavelo [FILE]\n"), r.stdout)
        r = run(["--version"])
        self.assertEqual((r.returncode, r.stdout, r.stderr),
                         (0, f"mavelo {VERSION}\n".encode(), b""))

    def test_without_a_display_it_says_so_and_exits_1(self):
        for env in (env_without_display(), env_without_display(DISPLAY=""),
                    env_without_display(DISPLAY="", WAYLAND_DISPLAY="")):
            r = run([], env=env)
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(b"mavelo: no display", r.stderr)

    def test_a_display_that_cannot_be_reached_is_a_message_and_exit_1(self):
        # A display number no server listens on.
        r = run([], env=env_without_display(DISPLAY=":4093"))
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn(b"mavelo: cannot open the window: the display :4093 could not be reached",
                      r.stderr)
        self.assertNotIn(b"Reinstalling", r.stderr)

    def test_a_wrong_command_line_is_one_line_and_a_hint(self):
        for args, message in ((["--bogus"], b"mavelo: unknown option '--bogus'\n"),
                              (["mail.txt", "-x"], b"mavelo: unknown option '-x'\n")):
            r = run(args, env=env_without_display(QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(r.returncode, 2, args)
            self.assertIn(message + b"Try 'mavelo --help' for more information.\n", r.stderr)
            self.assertEqual(r.stdout, b"")


class FileArgumentTest(unittest.TestCase):
    """mavelo FILE in a real window: the file's text is in the window in its own encoding (a
    JIS mail decoded), the title names the file, Ctrl+S writes it back as it was found, and
    the window closes without a question once the text is kept."""

    def setUp(self):
        for tool in ("Xvfb", "xdotool", "xclip"):
            need(tool)
        self.tmp = tempfile.mkdtemp(prefix="mavelo-program-")
        read, write = os.pipe()
        # -noreset: the server would reset when its last client leaves, refusing connections.
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "-nolisten",
             "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        # Never the user's own settings: the program keeps its placement and last files under
        # a home folder of the test's.
        home = os.path.join(self.tmp, "home")
        os.mkdir(home)
        with os.fdopen(read) as f:
            self.env = env_without_display(DISPLAY=":" + f.readline().strip(), HOME=home,
                                           XDG_CONFIG_HOME=os.path.join(home, ".config"))
        self.proc = None

    def tearDown(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def xdo(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, capture_output=True,
                              timeout=TIMEOUT).stdout.decode().split()

    def wait(self, what, check):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            if self.proc.poll() is not None:
                self.fail(f"the program ended ({self.proc.returncode}) waiting for {what}")
            time.sleep(0.1)
        self.fail(f"timed out waiting for {what}")

    def start(self, *files):
        """Runs mavelo FILES in the scratch folder, with the default settings file there."""
        shutil.copy(PREFS, os.path.join(self.tmp, "Mavelo1.prf"))
        os.chmod(os.path.join(self.tmp, "Mavelo1.prf"), 0o644)
        self.proc = subprocess.Popen([MAVELO] + list(files), cwd=self.tmp, env=self.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def main_window(self, title=TITLE):
        return self.wait(f"the window {title}",
                         lambda: self.xdo("search", "--onlyvisible", "--name",
                                          "^" + title.replace("*", "[*]") + "$"))[0]

    def sjis_copy(self, wid):
        """File > SJIS copy to the clipboard: the window's text, as the desktop reads it."""
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "--clearmodifiers", "alt+f")
        self.wait("the File menu", lambda: len(self.xdo("search", "--onlyvisible", "--classname",
                                                        "^mavelo$")) >= 2)
        self.xdo("key", "c")

        def clipboard():
            r = subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=self.env,
                               capture_output=True, timeout=TIMEOUT)
            return r.stdout if r.returncode == 0 and r.stdout else None
        return self.wait("the clipboard", clipboard)

    def test_a_named_jis_mail_is_decoded_with_the_report(self):
        mail = "件名：会議\r\n".encode("iso2022_jp") + b"plain line\r\n"
        with open(os.path.join(self.tmp, "mail.txt"), "wb") as f:
            f.write(mail)
        self.start("mail.txt")
        box = self.wait("the report", lambda: self.xdo("search", "--onlyvisible", "--name",
                                                        "^ESC Detection Report$"))[0]
        self.xdo("windowfocus", "--sync", box)
        self.xdo("key", "Return")
        wid = self.main_window(f"mail.txt - {TITLE}")
        # The clipboard holds the decoded text, with LF line ends.
        self.assertEqual(self.sjis_copy(wid), "件名：会議\nplain line\n".encode())
        # The loaded text counts as kept: Exit closes at once.
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)

    def test_a_named_utf8_file_is_edited_and_saved_back_with_ctrl_s(self):
        name = os.path.join(self.tmp, "notes.txt")
        with open(name, "wb") as f:
            f.write("会議の日程\r\nよろしく\r\n".encode())
        self.start("notes.txt")
        wid = self.main_window(f"notes.txt - {TITLE}")
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "--clearmodifiers", "ctrl+End")
        self.xdo("type", "--clearmodifiers", "ok")
        self.main_window(f"*notes.txt - {TITLE}")
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "--clearmodifiers", "ctrl+s")
        self.main_window(f"notes.txt - {TITLE}")
        with open(name, "rb") as f:
            saved = f.read()
        # UTF-8 still, read by Python's own codec, with the file's CR LF line ends.
        self.assertEqual(saved.decode("utf-8", errors="strict"), "会議の日程\r\nよろしく\r\nok")
        self.assertEqual(saved.count(b"\n"), saved.count(b"\r\n"))
        self.xdo("windowfocus", "--sync", wid)
        self.xdo("key", "--clearmodifiers", "ctrl+q")
        self.assertEqual(self.proc.wait(timeout=TIMEOUT), 0)
        # The last files are kept in the user settings: here, the test's own home folder.
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mavelo", "mavelo.conf")) as f:
            self.assertIn(name, f.read())

    def test_of_several_files_the_first_is_loaded_and_the_window_says_so(self):
        for name in ("a.txt", "b.txt"):
            with open(os.path.join(self.tmp, name), "wb") as f:
                f.write(name.encode())
        self.start("a.txt", "b.txt")
        box = self.wait("the warning", lambda: self.xdo("search", "--onlyvisible", "--name",
                                                         "^WARNING$"))[0]
        self.xdo("windowfocus", "--sync", box)
        self.xdo("key", "Return")
        self.assertEqual(self.sjis_copy(self.main_window(f"a.txt - {TITLE}")), b"a.txt")

if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
