#!/usr/bin/env python3
"""mavelo-conv mail, checked with Python's email package as the independent reader.

    mail_test.py <mavelo-conv> [unittest arguments, e.g. a test class]

The archives are written by mailcorpus.py with the email package (raw bytes only where a case
is a fault no writer makes on purpose). Each check reads the output back with `mailbox` and
`email` and compares every text part's Unicode, every Subject and every attachment with what
was written.
"""
import email
import email.header
import email.policy
import json
import mailbox
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import mailcorpus  # noqa: E402

CONV = os.path.abspath(sys.argv.pop(1))
TIMEOUT = 60


def conv(args, stdin=None):
    return subprocess.run([CONV, "mail"] + args, input=stdin, capture_output=True,
                          timeout=TIMEOUT)


def text_parts(msg):
    """The text parts that are not attachments, decoded as their labels say."""
    out = []
    for part in msg.walk():
        if part.is_multipart() or part.get_content_maintype() != "text":
            continue
        if part.get_content_disposition() == "attachment":
            continue
        data = part.get_payload(decode=True)
        out.append(data.decode(part.get_content_charset() or "us-ascii"))
    return out


def attachments(msg):
    return [p.get_payload(decode=True) for p in msg.walk()
            if not p.is_multipart() and p.get_content_maintype() != "text"]


def decoded(value):
    return str(email.header.make_header(email.header.decode_header(value))) if value else None


def messages_of(data):
    """The messages of an mbox, as the email package reads them."""
    with tempfile.NamedTemporaryFile(suffix=".mbox") as f:
        f.write(data)
        f.flush()
        box = mailbox.mbox(f.name)
        try:
            return [email.message_from_bytes(m.as_bytes(), policy=email.policy.compat32)
                    for m in box]
        finally:
            box.close()


def raw_messages_of(data):
    """The messages' bytes between From_ lines, as written."""
    parts = data.split(b"\n" + mailcorpus.FROM_LINE)
    first = parts[0]
    assert first.startswith(mailcorpus.FROM_LINE)
    return [first[len(mailcorpus.FROM_LINE):]] + parts[1:]


class Archive(unittest.TestCase):
    """An mbox of every case: the output has as many messages, each text part reads as what
    was written, attachments and untouched messages are byte for byte the same."""

    @classmethod
    def setUpClass(cls):
        cls.cases = mailcorpus.cases() + [mailcorpus.truncated_case()]
        cls.tmp = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.tmp.name, "archive.mbox")
        with open(cls.path, "wb") as f:
            f.write(mailcorpus.mbox(c.data for c in cls.cases))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def check_archive(self, out, charset_label):
        got = messages_of(out)
        self.assertEqual(len(got), len(self.cases))
        raw_out = raw_messages_of(out)
        for case, msg, raw in zip(self.cases, got, raw_out):
            with self.subTest(case=case.name):
                self.assertEqual(text_parts(msg), case.texts)
                if case.subject is not None:
                    self.assertEqual(decoded(msg["Subject"]), case.subject)
                if case.sender:
                    self.assertEqual(email.utils.parseaddr(decoded(msg["From"]))[0], case.sender)
                written = attachments(email.message_from_bytes(case.data))
                self.assertEqual(attachments(msg), written)
                if case.attachments:
                    self.assertEqual(written, case.attachments)
                if case.unchanged:
                    self.assertEqual(raw.rstrip(b"\n"), case.data.rstrip(b"\n"))
                for part in msg.walk():
                    if part.get_content_maintype() == "text" and not part.is_multipart():
                        label = (part.get_content_charset() or "").lower()
                        if any(s in t for t in case.texts for s in mailcorpus.SENTENCES):
                            self.assertEqual(label, charset_label)

    def test_utf8_output(self):
        r = conv([self.path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.check_archive(r.stdout, "utf-8")
        self.assertEqual(r.stderr, b"")

    def test_sjis_output(self):
        r = conv(["--to", "sjis", self.path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.check_archive(r.stdout, "shift_jis")

    def test_from_lines_kept(self):
        with open(self.path, "rb") as f:
            src = f.read()
        out = conv([self.path]).stdout
        self.assertEqual(out.count(mailcorpus.FROM_LINE), src.count(mailcorpus.FROM_LINE))
        self.assertIn(b"\n>From the minutes:\n>>From here on\n", out)
        self.assertIn(">From the minutes:\n".encode(), out)

    def test_jobs_keep_order(self):
        one = conv(["--jobs", "1", self.path])
        many = conv(["--jobs", "8", self.path + "", self.path])
        self.assertEqual(one.returncode, 0)
        self.assertEqual(many.returncode, 0)
        self.assertEqual(many.stdout, one.stdout * 2)

    def test_jobs_keep_the_order_of_many_stretches(self):
        # Stretches of about 256 KB of unlike weight (Japanese to convert, or plain ASCII), so
        # that workers finish them out of order.
        heavy = [c.data for c in self.cases if not c.unchanged]
        light = [c.data for c in self.cases if c.unchanged]
        stretch = 256 * 1024
        messages, size, k = [], 0, 0
        while size < 24 * stretch:
            group = heavy if (size // stretch) % 3 == 0 else light
            data = group[k % len(group)]
            messages.append(data)
            size += len(data)
            k += 1
        path = os.path.join(self.tmp.name, "stretches.mbox")
        with open(path, "wb") as f:
            f.write(mailcorpus.mbox(messages))
        one = conv(["--jobs", "1", path])
        many = conv(["--jobs", "8", path])
        self.assertEqual(one.returncode, 0)
        self.assertEqual(many.returncode, 0)
        self.assertEqual(len(messages_of(one.stdout)), len(messages))
        self.assertEqual(many.stdout, one.stdout)

    def test_progress_only_on_a_terminal(self):
        import pty
        leader, follower = pty.openpty()
        try:
            r = subprocess.run([CONV, "mail", self.path], stdout=subprocess.DEVNULL,
                               stderr=follower, timeout=TIMEOUT)
            os.close(follower)
            follower = None
            seen = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:
                    break
                if not chunk:
                    break
                seen += chunk
        finally:
            if follower is not None:
                os.close(follower)
            os.close(leader)
        self.assertEqual(r.returncode, 0)
        self.assertRegex(seen.decode(), r"\r\d+ messages, [0-9.]+ MB, [0-9.]+ MB/s")
        self.assertTrue(seen.endswith(b"\r\x1b[K"), seen[-20:])

    def test_report(self):
        report = os.path.join(self.tmp.name, "report.jsonl")
        r = conv(["--report", report, self.path])
        self.assertEqual(r.returncode, 0)
        with open(report, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([x["index"] for x in lines], list(range(1, len(self.cases) + 1)))
        with open(self.path, "rb") as f:
            src = f.read()
        for case, line in zip(self.cases, lines):
            with self.subTest(case=case.name):
                self.assertEqual(src[line["offset"]:line["offset"] + 5], b"From ")
                if case.subject is not None:
                    self.assertEqual(line["subject"], case.subject)
                self.assertEqual(line["outcome"], "unchanged" if case.unchanged else "repaired")
                if case.detected:
                    self.assertEqual(line["parts"][0]["detected"], case.detected)
                if case.prefix is not None:
                    self.assertEqual(line["parts"][0]["prefix"], case.prefix)
        by_name = {c.name: l for c, l in zip(self.cases, lines)}
        damaged = by_name["'?'-damaged body, Q Subject"]["parts"][0]
        self.assertEqual(damaged["detection"], "ESC has been changed to: ?")
        self.assertGreater(damaged["escapes_repaired"], 0)
        self.assertFalse(by_name["labelled ISO-2022-JP, holds Shift-JIS"]["parts"][0]["label_agrees"])
        self.assertEqual(by_name["JIS state spanning two words"]["headers"][0]["name"], "Subject")
        n = len(self.cases)
        unchanged = sum(c.unchanged for c in self.cases)
        self.assertIn(f"{n} messages read, {n} written, {n - unchanged} repaired, "
                      f"{unchanged} unchanged, 0 failed", r.stderr.decode())

    def test_text(self):
        r = conv(["--text", self.path])
        self.assertEqual(r.returncode, 0)
        text = r.stdout.decode("utf-8")
        self.assertEqual(text.count("=" * 72 + "\n"), len(self.cases) - 1)
        for case in self.cases:
            with self.subTest(case=case.name):
                if case.subject:
                    self.assertIn("Subject: " + case.subject + "\n", text)
                for t in case.texts:
                    self.assertIn(t, text)
        self.assertIn("From: " + mailcorpus.NAME + " <taro@example.jp>\n", text)
        sjis = conv(["--text", "--to", "sjis", self.path]).stdout.decode("cp932")
        for case in self.cases:
            for t in case.texts:
                if any(s in t for s in mailcorpus.SENTENCES):
                    self.assertIn(t, sjis)
        self.assertIn("Subject: " + mailcorpus.SUBJECT + "\n", sjis)


class Inputs(unittest.TestCase):
    """A single message, a Maildir, standard input; errors and messages left as they were."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cases = mailcorpus.cases()

    def tearDown(self):
        self.tmp.cleanup()

    def test_single_message_stays_one_message(self):
        case = self.cases[1]
        path = os.path.join(self.tmp.name, "one.eml")
        with open(path, "wb") as f:
            f.write(case.data)
        for args, stdin in (([path], None), ([], case.data), (["-"], case.data)):
            with self.subTest(args=args):
                r = conv(args, stdin)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertFalse(r.stdout.startswith(b"From "))
                msg = email.message_from_bytes(r.stdout)
                self.assertEqual(text_parts(msg), case.texts)
                self.assertEqual(decoded(msg["Subject"]), case.subject)

    def test_mbox_on_standard_input(self):
        data = mailcorpus.mbox(c.data for c in self.cases)
        path = os.path.join(self.tmp.name, "a.mbox")
        with open(path, "wb") as f:
            f.write(data)
        self.assertEqual(conv([], data).stdout, conv([path]).stdout)

    def test_maildir(self):
        box = mailbox.Maildir(os.path.join(self.tmp.name, "Mail"))
        for k, case in enumerate(self.cases):
            m = mailbox.MaildirMessage(case.data)
            if k % 2:
                m.set_subdir("cur")
            box.add(m)
        r = conv([os.path.join(self.tmp.name, "Mail")])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        got = messages_of(r.stdout)
        self.assertEqual(len(got), len(self.cases))
        want = sorted((c.subject, c.texts) for c in self.cases)
        self.assertEqual(sorted((decoded(m["Subject"]), text_parts(m)) for m in got), want)

    def test_maildir_entries_that_are_no_message_are_skipped(self):
        # Entries are read in name order: the FIFO comes first, where a blocking open would hang.
        root = os.path.join(self.tmp.name, "Mail")
        box = mailbox.Maildir(root)
        keys = [box.add(mailbox.MaildirMessage(c.data)) for c in self.cases[:2]]
        outside = os.path.join(self.tmp.name, "outside.eml")
        with open(outside, "wb") as f:
            f.write(self.cases[2].data)
        new = os.path.join(root, "new")
        os.mkfifo(os.path.join(new, "0.fifo"))
        os.symlink("/dev/zero", os.path.join(new, "1.zero"))
        os.symlink(outside, os.path.join(new, "2.outside"))
        os.mkdir(os.path.join(new, "3.folder"))
        # A link to a message inside the Maildir is that message.
        os.symlink(os.path.join(new, keys[0]), os.path.join(new, "4.inside"))
        r = conv([root])
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        err = r.stderr.decode()
        for name, why in (("0.fifo", "not a regular file"), ("1.zero", "outside the Maildir"),
                          ("2.outside", "outside the Maildir"),
                          ("3.folder", "not a regular file")):
            self.assertRegex(err, f"'[^']*{name}' skipped: [^\n]*{why}")
        got = messages_of(r.stdout)
        self.assertEqual(sorted(decoded(m["Subject"]) for m in got),
                         sorted([self.cases[0].subject] * 2 + [self.cases[1].subject]))

    def test_unconvertible_part_is_kept_and_reported(self):
        junk = b"\xff\xfe\x80\x81 not text in any charset \xfd\n"
        bad = mailcorpus.raw_message(["Subject: junk"], junk, "iso-2022-jp", "8bit")
        data = mailcorpus.mbox([self.cases[0].data, bad, self.cases[2].data])
        path = os.path.join(self.tmp.name, "bad.mbox")
        with open(path, "wb") as f:
            f.write(data)
        report = os.path.join(self.tmp.name, "r.jsonl")
        r = conv(["--report", report, path])
        self.assertEqual(r.returncode, 1)
        raws = raw_messages_of(r.stdout)
        self.assertEqual(len(raws), 3)
        self.assertEqual(raws[1].rstrip(b"\n"), bad.rstrip(b"\n"))
        self.assertEqual(text_parts(messages_of(r.stdout)[2]), self.cases[2].texts)
        with open(report, encoding="utf-8") as f:
            line = [json.loads(x) for x in f][1]
        self.assertTrue(line["parts"][0]["action"].startswith("left:"))
        # Without --report the reason goes to standard error.
        r = conv([path])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"message 2", r.stderr)

    def test_unquoted_from_line_in_a_body(self):
        # A broken mbox: a body line starts with "From " unquoted. GMime's parser, like every
        # mbox reader, takes it for the start of a message; it holds no headers, so the lines up
        # to the next From_ line are written as they were and reported, and the parts around
        # them are converted.
        body = mailcorpus.jis("前の行\n") + b"From glibc 2.19 to 2.29 it hung.\n" + \
            mailcorpus.jis("次の行\n")
        bad = mailcorpus.raw_message(["Subject: broken"], body, "iso-2022-jp")
        data = mailcorpus.mbox([bad, self.cases[0].data], quote=False)
        path = os.path.join(self.tmp.name, "broken.mbox")
        with open(path, "wb") as f:
            f.write(data)
        r = conv([path])
        self.assertEqual(r.returncode, 1)
        self.assertIn(b"From glibc 2.19 to 2.29 it hung.\n" + mailcorpus.jis("次の行\n"),
                      r.stdout)
        got = messages_of(r.stdout)
        self.assertEqual(len(got), len(messages_of(data)))
        self.assertEqual(text_parts(got[0]), ["前の行\n"])
        self.assertEqual(text_parts(got[-1]), self.cases[0].texts)
        self.assertIn(b"no header follows", r.stderr)

    def test_no_output_over_an_input(self):
        data = mailcorpus.mbox(c.data for c in self.cases[:2])
        path = os.path.join(self.tmp.name, "a.mbox")
        other = os.path.join(self.tmp.name, "b.mbox")
        for args, stdin, stdout, words in [
            (["--report", path, path], None, None, "is the input"),
            (["--report", path, other, path], None, None, "is the input"),
            (["--report", path], path, None, "is the input standard input"),
            ([path], None, path, "input file is output file"),
            ([], path, path, "standard input: input file is output file"),
            (["--report", other, path], None, other, "is standard output"),
        ]:
            with self.subTest(args=args, stdin=stdin, stdout=stdout):
                for name in (path, other):
                    with open(name, "wb") as f:
                        f.write(data)
                with open(stdin or os.devnull, "rb") as i, \
                        open(stdout, "ab") if stdout else open(os.devnull, "wb") as o:
                    r = subprocess.run([CONV, "mail"] + args, stdin=i, stdout=o,
                                       stderr=subprocess.PIPE, timeout=TIMEOUT)
                self.assertEqual(r.returncode, 2)
                self.assertIn(words, r.stderr.decode())
                for name in (path, other):
                    with open(name, "rb") as f:
                        self.assertEqual(f.read(), data, name)

    def test_empty_input_is_no_message(self):
        empty = os.path.join(self.tmp.name, "empty.mbox")
        open(empty, "wb").close()
        report = os.path.join(self.tmp.name, "r.jsonl")
        for args, stdin in (([empty], None), ([], b""), (["-"], b"")):
            with self.subTest(args=args):
                r = conv(["--report", report] + args, stdin)
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout, b"")
                self.assertIn(b"0 messages read, 0 written", r.stderr)

    def test_byte_order_mark_in_front_of_an_mbox(self):
        data = b"\xef\xbb\xbf" + mailcorpus.mbox(c.data for c in self.cases[:3])
        path = os.path.join(self.tmp.name, "bom.mbox")
        with open(path, "wb") as f:
            f.write(data)
        r = conv([path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertTrue(r.stdout.startswith(b"\xef\xbb\xbf" + mailcorpus.FROM_LINE))
        got = messages_of(r.stdout[3:])
        self.assertEqual([text_parts(m) for m in got], [c.texts for c in self.cases[:3]])

    def test_usage_and_read_errors(self):
        missing = os.path.join(self.tmp.name, "missing.mbox")
        os.mkdir(os.path.join(self.tmp.name, "plain-folder"))
        for args, words in [
            ([missing], "cannot open"),
            ([os.path.join(self.tmp.name, "plain-folder")], "not a Maildir"),
            (["--to", "latin1", missing], "utf8 or sjis"),
            (["--jobs", "0"], "--jobs"),
            (["--bogus"], "unknown option"),
            (["--report", os.path.join(missing, "x", "r.jsonl")], "cannot write the report"),
        ]:
            with self.subTest(args=args):
                r = conv(args, b"")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(words, r.stderr.decode())


if __name__ == "__main__":
    unittest.main(verbosity=2)
