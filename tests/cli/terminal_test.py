#!/usr/bin/env python3
"""What mavelo-conv reads and writes at a terminal: a header TEXT from the command line and a
terminal on standard input are in the locale's charset (UTF-8 under a UTF-8 locale) unless
--from says otherwise, while files and pipes are Shift-JIS; decoding into a pipe under a
UTF-8 locale keeps Shift-JIS and tells a user at a terminal of --to utf8 on standard error,
and scripts (standard error no terminal) see nothing of it. Terminals are pseudo-terminals.

    terminal_test.py MAVELO_CONV [unittest arguments]
"""

import base64
import os
import pty
import select
import subprocess
import sys
import tempfile
import termios
import tty
import unittest

CONV = None
HINT = ("mavelo-conv: writing Shift-JIS into the pipe; --to utf8 writes UTF-8, --to sjis keeps "
        "Shift-JIS without this note\n")
SUBJECT = "会議の件"
WORD = ("=?ISO-2022-JP?B?" + base64.b64encode(SUBJECT.encode("iso2022_jp")).decode() +
        "?=\n").encode()
JIS_MAIL = "会議は火曜日です。\r\n".encode("iso2022_jp")


def env(locale):
    e = dict(os.environ, LC_ALL=locale)
    e.pop("LANGUAGE", None)
    return e


def terminal():
    """A pseudo-terminal (master, slave) that passes bytes as they are: no echo, and no line-end
    translation either way; lines are still read whole and Ctrl-D ends the input."""
    master, slave = pty.openpty()
    attrs = termios.tcgetattr(slave)
    attrs[0] &= ~(termios.ICRNL | termios.INLCR | termios.IGNCR)  # input
    attrs[1] &= ~termios.OPOST  # output
    attrs[3] &= ~termios.ECHO  # local
    termios.tcsetattr(slave, termios.TCSANOW, attrs)
    return master, slave


def read_all(fd):
    out = b""
    while True:
        try:
            chunk = os.read(fd, 1 << 16)
        except OSError:  # EIO once the other side is closed
            break
        if not chunk:
            break
        out += chunk
    return out


def run(args, locale, stdin=b"", stdin_terminal=False, stderr_terminal=False, stdout_path=None):
    """(exit status, standard output, standard error)."""
    fds = []
    if stdin_terminal:
        in_master, in_slave = terminal()
        fds += [in_master]
        stdin_arg = in_slave
    else:
        stdin_arg = subprocess.PIPE
    if stderr_terminal:
        err_master, err_slave = terminal()
        stderr_arg = err_slave
    else:
        stderr_arg = subprocess.PIPE
    out_file = open(stdout_path, "wb") if stdout_path else None
    p = subprocess.Popen([CONV] + args, stdin=stdin_arg, stdout=out_file or subprocess.PIPE,
                         stderr=stderr_arg, env=env(locale))
    if stdin_terminal:
        os.close(in_slave)
        # The text, then Ctrl-D at the start of a line: the end of the input.
        os.write(in_master, stdin + b"\x04")
        out, err = p.communicate(timeout=30)
        os.close(in_master)
    elif stderr_terminal:
        os.close(err_slave)
        out, _ = p.communicate(stdin, timeout=30)
        err = read_all(err_master)
        os.close(err_master)
    else:
        out, err = p.communicate(stdin, timeout=30)
    if out_file:
        out_file.close()
    return p.returncode, out, err


class HeaderText(unittest.TestCase):
    def test_the_argument_is_in_the_locales_charset(self):
        utf8, sjis = SUBJECT.encode(), SUBJECT.encode("cp932")
        for locale, args, text in [
            ("C.UTF-8", [], utf8),
            ("C", [], sjis),
            ("C.UTF-8", ["--from", "sjis"], sjis),
            ("C", ["--from", "utf8"], utf8),
        ]:
            with self.subTest(locale=locale, args=args):
                status, out, err = run(["encode"] + args + ["--header", text], locale)
                self.assertEqual((status, err), (0, b""))
                self.assertEqual(out, WORD)

    def test_under_another_locale_utf8_bytes_are_shift_jis(self):
        status, out, _ = run(["encode", "--header", SUBJECT.encode()], "C")
        self.assertNotEqual(out, WORD)


class TerminalInput(unittest.TestCase):
    def test_a_terminal_is_in_the_locales_charset_files_and_pipes_are_shift_jis(self):
        text = "会議は火曜日\n"
        expected = b"\x1b$B" + "会議は火曜日".encode("iso2022_jp")[3:-3] + b"\x1b(J\n"
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "in.txt")
            with open(path, "wb") as f:
                f.write(text.encode("cp932"))
            for what, locale, args, data, on_terminal in [
                ("terminal, UTF-8 locale", "C.UTF-8", [], text.encode(), True),
                ("terminal, C locale", "C", [], text.encode("cp932"), True),
                ("terminal, --from sjis", "C.UTF-8", ["--from", "sjis"], text.encode("cp932"),
                 True),
                ("pipe, UTF-8 locale", "C.UTF-8", [], text.encode("cp932"), False),
                ("file, UTF-8 locale", "C.UTF-8", [path], b"", False),
            ]:
                with self.subTest(what):
                    status, out, err = run(["encode"] + args, locale, data,
                                           stdin_terminal=on_terminal)
                    self.assertEqual((status, err), (0, b""))
                    self.assertEqual(out, expected)
            # --header reading its text from a terminal.
            status, out, err = run(["encode", "--header"], "C.UTF-8", SUBJECT.encode() + b"\n",
                                   stdin_terminal=True)
            self.assertEqual((status, err), (0, b""))
            self.assertEqual(out, WORD)


class PipeHint(unittest.TestCase):
    SJIS = "会議は火曜日です。\r\n".encode("cp932")

    def test_a_user_at_a_terminal_is_told_scripts_see_nothing(self):
        for what, locale, args, on_terminal, hint, out_expected in [
            ("pipe, UTF-8 locale", "C.UTF-8", [], True, True, self.SJIS),
            ("--to sjis", "C.UTF-8", ["--to", "sjis"], True, False, self.SJIS),
            ("--to utf8", "C.UTF-8", ["--to", "utf8"], True, False,
             "会議は火曜日です。\r\n".encode()),
            ("C locale", "C", [], True, False, self.SJIS),
            ("standard error no terminal", "C.UTF-8", [], False, False, self.SJIS),
        ]:
            with self.subTest(what):
                status, out, err = run(["decode"] + args, locale, JIS_MAIL,
                                       stderr_terminal=on_terminal)
                self.assertEqual(status, 0)
                self.assertEqual(out, out_expected)
                self.assertEqual(err, HINT.encode() if hint else b"")

    def test_a_file_gets_no_hint(self):
        with tempfile.TemporaryDirectory() as d:
            path = os.path.join(d, "out")
            status, _, err = run(["decode"], "C.UTF-8", JIS_MAIL, stderr_terminal=True,
                                 stdout_path=path)
            self.assertEqual((status, err), (0, b""))
            with open(path, "rb") as f:
                self.assertEqual(f.read(), self.SJIS)


if __name__ == "__main__":
    CONV = sys.argv[1]
    unittest.main(argv=sys.argv[:1] + sys.argv[2:])
