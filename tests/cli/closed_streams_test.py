#!/usr/bin/env python3
"""Every command started with a standard stream closed (`mavelo-conv decode f >&-`): what it
opens must not take the closed stream's number, so no output lands in a file it opened (the
input, the mail report); a command that would write to a closed standard output, or read a
closed standard input, says so and exits 2.

    closed_streams_test.py <mavelo-conv>
"""
import os
import subprocess
import sys
import tempfile
import unittest

CONV = os.path.abspath(sys.argv.pop(1))
JIS = "日本語の電子メール\n".encode("iso2022_jp")
MESSAGE = (b"From a@example.jp Sat Jan  1 00:00:00 2000\nSubject: s\nMIME-Version: 1.0\n"
           b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + JIS + b"\n")


class ClosedStreams(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.env = dict(os.environ, HOME=self.tmp.name, XDG_CONFIG_HOME=self.tmp.name)

    def tearDown(self):
        self.tmp.cleanup()

    def path(self, name, data):
        p = os.path.join(self.tmp.name, name)
        with open(p, "wb") as f:
            f.write(data)
        return p

    def run_closed(self, args, fd):
        """Runs mavelo-conv with descriptor fd closed; the other two go to pipes or nothing."""
        return subprocess.run([CONV] + args, stdin=subprocess.DEVNULL, capture_output=True,
                              env=self.env, timeout=60, preexec_fn=lambda: os.close(fd))

    def test_closed_standard_output_is_refused(self):
        report = os.path.join(self.tmp.name, "r.jsonl")
        for args in (["decode"], ["encode"], ["detect"], ["mail", "--report", report],
                     ["mail", "--text"]):
            with self.subTest(args=args):
                source = JIS if args[0] != "mail" else MESSAGE
                data = self.path("in", source)
                r = self.run_closed(args + [data], 1)
                self.assertEqual(r.returncode, 2, r.stderr.decode())
                self.assertIn(b"standard output is closed", r.stderr)
                with open(data, "rb") as f:
                    self.assertEqual(f.read(), source)
                self.assertFalse(os.path.exists(report))

    def test_closed_standard_input_is_refused_by_the_mail_command(self):
        r = self.run_closed(["mail"], 0)
        self.assertEqual(r.returncode, 2, r.stderr.decode())
        self.assertIn(b"standard input is closed", r.stderr)
        # A file named instead is read as usual.
        r = self.run_closed(["mail", self.path("in", MESSAGE)], 0)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertIn("日本語".encode(), r.stdout)

    def test_in_place_needs_no_standard_output(self):
        box = self.path("in.mbox", MESSAGE)
        r = self.run_closed(["mail", "--in-place", box], 1)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(box, "rb") as f:
            self.assertIn("日本語".encode(), f.read())

    def test_closed_standard_error_takes_no_report_lines(self):
        # The report would open on descriptor 2 and take what the run tells on standard error
        # (here: a Maildir entry that is no message, skipped).
        maildir = os.path.join(self.tmp.name, "Maildir")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(maildir, sub))
        self.path("Maildir/cur/1", MESSAGE)
        os.mkfifo(os.path.join(maildir, "cur", "2"))
        report = os.path.join(self.tmp.name, "r.jsonl")
        r = self.run_closed(["mail", "--report", report, maildir], 2)
        self.assertEqual(r.returncode, 1)
        self.assertIn("日本語".encode(), r.stdout)
        with open(report, "rb") as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith(b'{"index":1,'), lines)

if __name__ == "__main__":
    unittest.main()
