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
import re
import signal
import subprocess
import sys
import tempfile
import time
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


def unquoted(text):
    """A body as an mbox reader shows it: the ">From " quoting of its writer taken off."""
    return ("\n" + text).replace("\n>From ", "\nFrom ")[1:]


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
        # A message alone in its file is converted where it is read; the workers started after
        # it, for the archive, convert as they do first.
        alone = os.path.join(self.tmp.name, "alone.eml")
        with open(alone, "wb") as f:
            f.write(heavy[0].split(b"\n", 1)[1] if heavy[0].startswith(b"From ") else heavy[0])
        one = conv(["--jobs", "1", alone, path, alone])
        many = conv(["--jobs", "8", alone, path, alone])
        self.assertEqual(many.returncode, one.returncode)
        self.assertEqual(many.stdout, one.stdout)
        self.assertGreater(len(messages_of(one.stdout)), len(messages))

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
                    self.assertIn(unquoted(t), text)
        self.assertIn("From: " + mailcorpus.NAME + " <taro@example.jp>\n", text)
        self.assertIn("\nHello,\nFrom the minutes:\n>>From here on\nend\n", text)
        sjis = conv(["--text", "--to", "sjis", self.path]).stdout.decode("cp932")
        for case in self.cases:
            for t in case.texts:
                if any(s in t for s in mailcorpus.SENTENCES):
                    self.assertIn(unquoted(t), sjis)
        self.assertIn("Subject: " + mailcorpus.SUBJECT + "\n", sjis)


STRETCH = 256 * 1024  # about what the reader hands a worker at a time


def numbered_archive(size, bad=True):
    """An mbox of rounds of the table, each round's texts carrying its number (so that
    stretches written out of order show), and with a message no charset reads in each round;
    at least `size` bytes. Returns the bytes and the number of rounds."""
    junk = b"\xff\xfe\x80\x81 not text in any charset \xfd\n"
    data = bytearray()
    k = 0
    while len(data) < size:
        sample = "".join(f"第{k}回の会議、{j}行目です。\n" for j in range(12))
        messages = [c.data for c in mailcorpus.cases(sample=sample)]
        if bad:
            messages.insert(k % len(messages),
                            mailcorpus.raw_message([f"Subject: junk {k}"], junk, "iso-2022-jp",
                                                   "8bit"))
        data += mailcorpus.mbox(messages)
        k += 1
    return bytes(data), k


def rounds_in_order(out):
    """The round numbers of the decoded texts in the order they come."""
    import re
    return [int(n) for n in re.findall(r"第(\d+)回".encode(), out)]


class Stretches(unittest.TestCase):
    """An archive of many stretches, converted by several worker processes side by side:
    output, report and messages are those of one job, byte for byte, in the input's order."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.data, cls.rounds = numbered_archive(40 * STRETCH)
        cls.path = os.path.join(cls.tmp.name, "many.mbox")
        with open(cls.path, "wb") as f:
            f.write(cls.data)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def run_jobs(self, jobs, args, inputs=None, stdin=None):
        report = os.path.join(self.tmp.name, f"report-{jobs}.jsonl")
        args = [a if a != "REPORT" else report for a in args]
        r = conv(["--jobs", str(jobs)] + args + (inputs or [self.path]), stdin)
        got = b""
        if "--report" in args:
            with open(report, "rb") as f:
                got = f.read()
        return r.returncode, r.stdout, r.stderr, got

    def assert_same(self, got, want, what):
        if got != want:
            at = next((k for k in range(min(len(got), len(want))) if got[k] != want[k]),
                      min(len(got), len(want)))
            self.fail(f"{what}: {len(got)} bytes against {len(want)}, first difference at "
                      f"byte {at}")

    def test_every_job_count_gives_one_jobs_bytes(self):
        for args in (["--report", "REPORT"], [], ["--text"], ["--to", "sjis"]):
            one = self.run_jobs(1, args)
            with self.subTest(args=args, jobs=1):
                # The reference itself: every round, in order, and exit status 1 for the
                # messages left as they were.
                self.assertEqual(one[0], 1, one[2].decode())
                if "--to" not in args:
                    numbers = rounds_in_order(one[1])
                    self.assertEqual(sorted(set(numbers)), list(range(self.rounds)))
                    self.assertEqual(numbers, sorted(numbers))
            for jobs in (2, 3, 8):
                with self.subTest(args=args, jobs=jobs):
                    many = self.run_jobs(jobs, args)
                    self.assertEqual(many[0], one[0])
                    self.assert_same(many[1], one[1], "output")
                    self.assertEqual(many[2], one[2])
                    self.assert_same(many[3], one[3], "report")

    def test_several_inputs_and_standard_input(self):
        one = self.run_jobs(1, ["--report", "REPORT"])
        two = self.run_jobs(4, ["--report", "REPORT"], [self.path, "-", self.path],
                            stdin=self.data)
        self.assert_same(two[1], one[1] * 3, "output")
        lines = [json.loads(x) for x in two[3].splitlines()]
        n = len(one[3].splitlines())
        self.assertEqual([x["index"] for x in lines], list(range(1, 3 * n + 1)))
        self.assertEqual([x["file"] for x in lines[n - 1:n + 1]], [self.path, ""])
        self.assertEqual([x["offset"] for x in lines[n:]],
                         [x["offset"] for x in lines[:n]] * 2)

    def test_maildir_in_order_of_names(self):
        folder = os.path.join(self.tmp.name, "Mail")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(folder, sub))
        messages = mailcorpus.cases(sample="".join(f"第{k}回の会議です。\n" for k in range(3)))
        for k in range(300):
            case = messages[k % len(messages)]
            with open(os.path.join(folder, "new" if k % 3 else "cur", f"{1000 + k}.x"), "wb") as f:
                f.write(case.data.replace("第0回".encode("iso2022_jp"),
                                          f"第{k}回".encode("iso2022_jp")))
        one = self.run_jobs(1, [], [folder])
        self.assertEqual(one[0], 0, one[2].decode())
        for jobs in (2, 8):
            with self.subTest(jobs=jobs):
                self.assert_same(self.run_jobs(jobs, [], [folder])[1], one[1], "output")

    def test_a_worker_that_dies_stops_the_run_with_a_message(self):
        # Standard input, fed in two halves: the run cannot end before the second, and a worker
        # killed in between is one the parent is still to hear from.
        import threading
        proc = subprocess.Popen([CONV, "mail", "--jobs", "2"], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        got = {}
        readers = [threading.Thread(target=lambda k=k, f=f: got.__setitem__(k, f.read()))
                   for k, f in (("out", proc.stdout), ("err", proc.stderr))]
        for t in readers:
            t.start()
        half = len(self.data) // 2
        proc.stdin.write(self.data[:half])
        proc.stdin.flush()
        workers = []
        deadline = time.monotonic() + TIMEOUT
        while not workers and time.monotonic() < deadline:
            with open(f"/proc/{proc.pid}/task/{proc.pid}/children") as f:
                workers = [int(p) for p in f.read().split()]
            time.sleep(0.01)
        self.assertTrue(workers, "no worker process started")
        os.kill(workers[0], signal.SIGKILL)
        try:
            proc.stdin.write(self.data[half:])
            proc.stdin.close()
        except BrokenPipeError:
            pass
        proc.wait(timeout=TIMEOUT)
        for t in readers:
            t.join(TIMEOUT)
        proc.stdout.close()
        proc.stderr.close()
        out, err = got["out"], got["err"]
        self.assertEqual(proc.returncode, 2, err.decode())
        self.assertIn(b"mavelo-conv: the conversion stopped: a worker process was ended by "
                      b"signal 9 (Killed) before it had answered\n", err)
        # What was written is whole messages, in order, from the start.
        numbers = rounds_in_order(out)
        self.assertEqual(numbers, sorted(numbers))
        self.assertLess(len(out), len(self.data))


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

    def test_maildir_messages_get_dated_from_lines(self):
        # Each message's From_ line carries its Date, else its file's modification time.
        rows = [
            ("1.a", "Date: Tue, 03 Mar 2009 10:20:30 +0900", "Tue Mar  3 01:20:30 2009"),
            ("2.b", None, "Sun Jun  7 08:09:10 2015"),
            ("3.c", "Date: not a date at all", "Sun Jun  7 08:09:10 2015"),
            ("4.d", "Date: Thu, 1 Jan 2026 23:59:59 -1000", "Fri Jan  2 09:59:59 2026"),
        ]
        folder = os.path.join(self.tmp.name, "Dated")
        for sub in ("cur", "new", "tmp"):
            os.makedirs(os.path.join(folder, sub))
        mtime = 1433664550  # 2015-06-07 08:09:10 UTC
        for name, date, _ in rows:
            path = os.path.join(folder, "cur", name + ":2,S")
            with open(path, "wb") as f:
                f.write(mailcorpus.raw_message(["Subject: " + name] + ([date] if date else []),
                                               b"body\n", mime=False))
            os.utime(path, (mtime, mtime))
        r = conv([folder])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with tempfile.NamedTemporaryFile(suffix=".mbox") as f:
            f.write(r.stdout)
            f.flush()
            box = mailbox.mbox(f.name)
            got = [(m["Subject"], m.get_from()) for m in box]
            box.close()
        self.assertEqual(got, [(name, "MAILER-DAEMON " + when) for name, _, when in rows])

    def test_attachment_names(self):
        data, table = mailcorpus.named_attachments()
        path = os.path.join(self.tmp.name, "names.eml")
        with open(path, "wb") as f:
            f.write(data)
        report = os.path.join(self.tmp.name, "names.jsonl")
        r = conv(["--report", report, path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        for policy in (email.policy.compat32, email.policy.default):
            msg = email.message_from_bytes(r.stdout, policy=policy)
            got = [(p.get_filename(), p.get_content_type(), p.get_payload(decode=True))
                   for p in msg.walk() if p.get_content_maintype() == "application"]
            self.assertEqual(got, [(n, t, d) for n, t, d, _ in table], policy)
        self.assertEqual(text_parts(email.message_from_bytes(r.stdout)),
                         [mailcorpus.body_text()])
        with open(report, encoding="utf-8") as f:
            line = json.loads(f.readline())
        self.assertEqual(line["outcome"], "repaired")
        repaired = {(n["part"], n["parameter"], n["name"]) for n in line["names"]}
        want = set()
        for k, (name, _, _, fixed) in enumerate(table):
            if fixed:
                raw = data.split(b"--=_names")[k + 2].split(b"\n\n")[0]
                for param in ("filename", "name"):
                    if re.search(rb"[;\s]" + param.encode() + rb"(\*[0-9]*\*?)?=", raw):
                        want.add((str(k + 2), param, name))
        self.assertEqual(repaired, want)
        self.assertTrue(all(n["why"] for n in line["names"]), line["names"])
        # The output needs nothing more.
        again = conv(["--report", report, "-"], r.stdout)
        self.assertEqual(again.stdout, r.stdout)
        with open(report, encoding="utf-8") as f:
            self.assertEqual(json.loads(f.readline())["outcome"], "unchanged")
        # --text lists each attachment with its name, type and size.
        text = conv(["--text", path]).stdout.decode("utf-8")
        for name, ctype, payload, _ in table:
            self.assertIn(f"--- attachment: {name} ({ctype}, {len(payload)} bytes) ---\n", text)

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

    def test_each_action_is_reported_with_its_reason(self):
        # One message a row: the action its part is reported with, and the line standard
        # error gets without --report for a part left as it was.
        jis = mailcorpus.jis("日本語\n")
        rows = [
            ([], jis, "iso-2022-jp", "sjis", "re-encoded", None),
            ([], b"plain\n", "us-ascii", "sjis", "unchanged", None),
            ([], "日本é\n".encode(), "iso-2022-jp", "utf8", "relabelled", None),
            ([], "日本é\n".encode(), "iso-2022-jp", "sjis",
             "relabelled: 1 characters Shift-JIS cannot carry, kept as UTF-8", None),
            ([], b"\x1b$(C\x30\x21\x1b(B \x1b$B$\"\x1b(B\n", "iso-2022-jp", "sjis",
             "re-encoded as UTF-8: 1 characters Shift-JIS cannot carry", None),
            (["Content-Disposition: attachment"], jis, "iso-2022-jp", "sjis",
             "unchanged: attachment", None),
            ([], b"caf\xe9 ol\xe9\n", "x-unknown", "sjis",
             "unchanged: iconv does not know 'x-unknown' and the bytes are no Japanese text",
             None),
            ([], b"abc\xff\n", "iso-8859-6", "sjis",
             "unchanged: iconv cannot read it as iso-8859-6", None),
            ([], b"\xff\xfe\x80\x81 not text \xfd\n", "iso-2022-jp", "sjis",
             "left: the bytes read as no charset", "the bytes read as no charset"),
            ([], "日本".encode("euc-jp") + b"\x8f\xb0\xa1\n", "euc-jp", "sjis",
             "left: 1 JIS X 0212 characters that Shift-JIS (CP932) cannot carry",
             "1 JIS X 0212 characters that Shift-JIS (CP932) cannot carry"),
        ]
        path = os.path.join(self.tmp.name, "one.eml")
        report = os.path.join(self.tmp.name, "one.jsonl")
        for headers, body, charset, to, action, left in rows:
            with self.subTest(action=action, to=to):
                with open(path, "wb") as f:
                    f.write(mailcorpus.raw_message(["Subject: x"] + headers, body, charset,
                                                   "8bit"))
                r = conv(["--to", to, "--report", report, path])
                self.assertEqual(r.returncode, 1 if left else 0, r.stderr)
                with open(report, encoding="utf-8") as f:
                    parts = json.loads(f.readline())["parts"]
                self.assertEqual([p["action"] for p in parts], [action])
                r = conv(["--to", to, path])
                told = f"mavelo-conv: message 1, part 1 left as it was: {left}\n" if left else ""
                self.assertEqual(r.stderr.decode(), told)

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

    def test_long_line_in_a_header_block(self):
        # A 5 KB line that is no field, in the header block of a message and in that of a
        # part: GMime's parser reads no field name that long. Both messages are converted all
        # the same, the line written as it was, and the message after them is found.
        long_line = b"x" * 5000 + b"\n"
        head, rest = self.cases[0].data.split(b"\n", 1)
        top = head + b"\n" + long_line + rest
        multipart = self.cases[3].data
        at = multipart.index(b"Content-Type: text/plain", multipart.index(b"\n--=_part_boundary_1"))
        at = multipart.index(b"\n", at) + 1
        in_part = multipart[:at] + long_line + multipart[at:]
        path = os.path.join(self.tmp.name, "long-line.mbox")
        with open(path, "wb") as f:
            f.write(mailcorpus.mbox([top, in_part, self.cases[1].data]))
        report = os.path.join(self.tmp.name, "long-line.jsonl")
        r = conv(["--report", report, path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        with open(report, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f]
        self.assertEqual([x["outcome"] for x in lines], ["repaired"] * 3)
        self.assertEqual([[p["action"] for p in x["parts"]] for x in lines],
                         [["re-encoded"], ["re-encoded"] * 2, ["re-encoded"]])
        self.assertEqual(r.stdout.count(b"\n" + long_line), 2)
        got = messages_of(r.stdout)
        self.assertEqual(len(got), 3)
        self.assertEqual(text_parts(got[2]), self.cases[1].texts)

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
            (["--dry-run", missing], "--dry-run goes with --in-place"),
            (["--in-place", "--text", missing], "--text goes without it"),
            (["--in-place"], "not standard input"),
            (["--in-place", "-"], "not standard input"),
            (["--in-place", missing], "cannot open"),
        ]:
            with self.subTest(args=args):
                r = conv(args, b"")
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                self.assertIn(words, r.stderr.decode())


class InPlace(unittest.TestCase):
    """--in-place: an mbox replaced as the window saves a file, under the mail locks; a Maildir
    message by message; --dry-run; a failed run leaves the archive whole."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.cases = mailcorpus.cases()
        self.mbox = os.path.join(self.tmp.name, "inbox")
        with open(self.mbox, "wb") as f:
            f.write(mailcorpus.mbox(c.data for c in self.cases))
        os.chmod(self.mbox, 0o640)
        with open(self.mbox, "rb") as f:
            self.original = f.read()
        self.expected = conv([self.mbox]).stdout

    def tearDown(self):
        self.tmp.cleanup()

    def read(self, path):
        with open(path, "rb") as f:
            return f.read()

    def test_mbox_is_replaced_keeping_its_mode(self):
        link = os.path.join(self.tmp.name, "link-to-inbox")
        os.symlink("inbox", link)
        for name in (self.mbox, link):
            with self.subTest(name=os.path.basename(name)):
                with open(self.mbox, "wb") as f:
                    f.write(self.original)
                if os.geteuid() == 0:
                    os.chown(self.mbox, 65534, 65534)
                report = os.path.join(self.tmp.name, "report.jsonl")
                r = conv(["--in-place", "--report", report, name])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout, b"")
                self.assertEqual(self.read(self.mbox), self.expected)
                self.assertEqual(os.stat(self.mbox).st_mode & 0o7777, 0o640)
                if os.geteuid() == 0:
                    self.assertEqual(os.stat(self.mbox).st_uid, 65534)
                    self.assertEqual(os.stat(self.mbox).st_gid, 65534)
                self.assertTrue(os.path.islink(link))
                self.assertEqual(sorted(os.listdir(self.tmp.name)),
                                 ["inbox", "link-to-inbox", "report.jsonl"])
                with open(report, encoding="utf-8") as f:
                    lines = [json.loads(x) for x in f]
                self.assertEqual(len(lines), len(self.cases))
                self.assertIn(f"{len(self.cases)} messages read", r.stderr.decode())
                # Written back, it needs nothing more: a second run leaves the file alone.
                before = os.stat(self.mbox)
                self.assertEqual(conv(["--in-place", name]).returncode, 0)
                after = os.stat(self.mbox)
                self.assertEqual((after.st_ino, after.st_mtime_ns),
                                 (before.st_ino, before.st_mtime_ns))

    def test_message_file_stays_one_message(self):
        case = self.cases[1]
        path = os.path.join(self.tmp.name, "one.eml")
        with open(path, "wb") as f:
            f.write(case.data)
        want = conv([path]).stdout
        r = conv(["--in-place", path])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(self.read(path), want)
        self.assertFalse(want.startswith(b"From "))
        self.assertEqual(text_parts(email.message_from_bytes(want)), case.texts)

    def test_dry_run_lists_what_would_change_and_writes_nothing(self):
        before = os.stat(self.mbox)
        r = conv(["--in-place", "--dry-run", self.mbox])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        changed = [k + 1 for k, c in enumerate(self.cases) if not c.unchanged]
        lines = r.stdout.decode().splitlines()
        self.assertEqual(len(lines), len(changed))
        for k, line in zip(changed, lines):
            self.assertRegex(line, rf"^{re.escape(self.mbox)}: message {k} at offset \d+: "
                                   r"would be repaired$")
        after = os.stat(self.mbox)
        self.assertEqual((after.st_ino, after.st_mtime_ns), (before.st_ino, before.st_mtime_ns))
        self.assertEqual(self.read(self.mbox), self.original)
        self.assertEqual(os.listdir(self.tmp.name), ["inbox"])

    def test_locked_mbox_is_left_as_it_was(self):
        holder = ("import fcntl, sys\n"
                  "f = open(sys.argv[1], 'r+b')\n"
                  "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                  "print('locked', flush=True)\n"
                  "sys.stdin.read()\n")
        for how in ("dot-lock", "fcntl"):
            with self.subTest(how=how):
                lock = self.mbox + ".lock"
                child = None
                if how == "dot-lock":
                    with open(lock, "w") as f:
                        f.write("4242\n")
                else:
                    child = subprocess.Popen([sys.executable, "-c", holder, self.mbox],
                                             stdin=subprocess.PIPE, stdout=subprocess.PIPE)
                    self.assertEqual(child.stdout.readline(), b"locked\n")
                try:
                    r = conv(["--in-place", self.mbox])
                finally:
                    if child:
                        child.communicate(b"")
                self.assertEqual(r.returncode, 2)
                self.assertIn(b"locked by another program", r.stderr)
                self.assertEqual(self.read(self.mbox), self.original)
                # Another program's dot-lock stays; none of ours is left behind.
                self.assertEqual(os.path.exists(lock), how == "dot-lock")
                if how == "dot-lock":
                    os.unlink(lock)
                self.assertEqual(os.listdir(self.tmp.name), ["inbox"])

    def test_a_run_ended_by_a_signal_leaves_no_lock(self):
        import signal
        import time
        holder = ("import fcntl, sys\n"
                  "f = open(sys.argv[1], 'r+b')\n"
                  "fcntl.lockf(f, fcntl.LOCK_EX)\n"
                  "print('locked', flush=True)\n"
                  "sys.stdin.read()\n")
        child = subprocess.Popen([sys.executable, "-c", holder, self.mbox],
                                 stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            self.assertEqual(child.stdout.readline(), b"locked\n")
            run = subprocess.Popen([CONV, "mail", "--in-place", self.mbox],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            # It holds the dot-lock while it waits for the fcntl lock: end it then.
            lock = self.mbox + ".lock"
            for _ in range(300):
                if os.path.exists(lock) or run.poll() is not None:
                    break
                time.sleep(0.01)
            self.assertTrue(os.path.exists(lock))
            run.send_signal(signal.SIGTERM)
            run.communicate(timeout=TIMEOUT)
        finally:
            child.communicate(b"")
        self.assertEqual(run.returncode, -signal.SIGTERM)
        self.assertEqual(os.listdir(self.tmp.name), ["inbox"])
        self.assertEqual(self.read(self.mbox), self.original)

    def test_failed_run_leaves_the_mbox_whole(self):
        import resource
        import signal

        def small_files():
            # Writes past 4 KB fail (EFBIG) instead of ending the program.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        r = subprocess.run([CONV, "mail", "--in-place", self.mbox], capture_output=True,
                           timeout=TIMEOUT, preexec_fn=small_files)
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"is as it was", r.stderr)
        self.assertEqual(self.read(self.mbox), self.original)
        self.assertEqual(os.listdir(self.tmp.name), ["inbox"])
        # A file with other names is not parted from them.
        other = os.path.join(self.tmp.name, "other-name")
        os.link(self.mbox, other)
        r = conv(["--in-place", self.mbox])
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"hard links", r.stderr)
        self.assertEqual(self.read(self.mbox), self.original)
        self.assertTrue(os.path.samefile(self.mbox, other))
        self.assertEqual(sorted(os.listdir(self.tmp.name)), ["inbox", "other-name"])

    def test_maildir_messages_are_renamed_over_their_own_names(self):
        folder = os.path.join(self.tmp.name, "Mail")
        box = mailbox.Maildir(folder)
        for k, case in enumerate(self.cases):
            m = mailbox.MaildirMessage(case.data)
            if k % 2:
                m.set_subdir("cur")
                m.set_flags("RS")
            box.add(m)
        box.close()
        old = {}
        for sub in ("cur", "new"):
            for name in os.listdir(os.path.join(folder, sub)):
                path = os.path.join(folder, sub, name)
                os.chmod(path, 0o600)
                os.utime(path, (1000000000, 1262304000))
                old[os.path.join(sub, name)] = (os.stat(path), self.read(path))
        dry = conv(["--in-place", "--dry-run", folder])
        self.assertEqual(dry.returncode, 0, dry.stderr.decode())
        self.assertEqual(len(dry.stdout.splitlines()), sum(not c.unchanged for c in self.cases))
        r = conv(["--in-place", folder])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout, b"")
        self.assertEqual(os.listdir(os.path.join(folder, "tmp")), [])
        now = {os.path.join(sub, name) for sub in ("cur", "new")
               for name in os.listdir(os.path.join(folder, sub))}
        self.assertEqual(now, set(old))
        by_data = {c.data: c for c in self.cases}
        for name, (st, data) in sorted(old.items()):
            case = by_data[data]
            path = os.path.join(folder, name)
            got = os.stat(path)
            with self.subTest(case=case.name):
                self.assertEqual(got.st_mtime, 1262304000)
                self.assertEqual(got.st_mode & 0o7777, 0o600)
                written = self.read(path)
                if case.unchanged:
                    self.assertEqual(got.st_ino, st.st_ino)
                    self.assertEqual(written, data)
                else:
                    self.assertNotEqual(written, data)
                    self.assertEqual(written, conv(["-"], data).stdout)
                msg = email.message_from_bytes(written)
                self.assertEqual(text_parts(msg), case.texts)
        self.assertEqual(conv(["--in-place", "--dry-run", folder]).stdout, b"")

    def maildir_of(self, rows):
        """A Maildir holding each (subfolder, name, bytes) row, every file dated 2010."""
        folder = tempfile.mkdtemp(dir=self.tmp.name)
        for sub in ("cur", "new", "tmp"):
            os.mkdir(os.path.join(folder, sub))
        for sub, name, data in rows:
            path = os.path.join(folder, sub, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1000000000, 1262304000))
        return folder

    def listing(self, folder):
        return {sub: sorted(os.listdir(os.path.join(folder, sub))) for sub in ("cur", "new", "tmp")}

    def test_maildir_names_state_the_sizes_written(self):
        # ,S= is the file's size and ,W= its size with every line end as CR LF; only those
        # two fields of the base name change, and only in a message that is rewritten.
        changed = [c for c in self.cases if not c.unchanged]
        kept = next(c for c in self.cases if c.unchanged)
        crlf = changed[2].data.replace(b"\n", b"\r\n")
        self.assertNotIn(b"\r\n", changed[0].data)
        rows = [  # (subfolder, name, bytes, the name it must have after the run)
            ("cur", "1700000000.M11P2.host,S=1234,W=1260:2,S", changed[0].data,
             "1700000000.M11P2.host,S={S},W={W}:2,S"),
            ("cur", "1700000001.M11P2.host,S=1234:2,RS", changed[1].data,
             "1700000001.M11P2.host,S={S}:2,RS"),
            ("cur", "1700000002.M11P2.host,W=77:2,FS", changed[0].data,
             "1700000002.M11P2.host,W={W}:2,FS"),
            ("cur", "1700000003.M11P2.host:2,S", changed[1].data, "1700000003.M11P2.host:2,S"),
            ("new", "1700000004.M11P2.host,S=5,W=6", changed[3].data,
             "1700000004.M11P2.host,S={S},W={W}"),
            ("cur", "1700000005.M11P2.host,S=9,W=9!2,ST", changed[0].data,
             "1700000005.M11P2.host,S={S},W={W}!2,ST"),
            ("cur", "1700000006.M11P2.host,S=9,Z=3,W=9,S=x:2,", changed[1].data,
             "1700000006.M11P2.host,S={S},Z=3,W={W},S=x:2,"),
            ("cur", "1700000007.M11P2.host,S=1,W=2:2,S", crlf,
             "1700000007.M11P2.host,S={S},W={W}:2,S"),
            ("new", "1700000008.M11P2.host", changed[2].data, "1700000008.M11P2.host"),
            # Not rewritten: the name stays, stale sizes and all.
            ("cur", "1700000009.M11P2.host,S=1,W=2:2,S", kept.data,
             "1700000009.M11P2.host,S=1,W=2:2,S"),
        ]
        expected = {}  # (subfolder, old name): (new name, bytes written, rewritten)
        for sub, name, data, new in rows:
            written = conv(["-"], data).stdout
            crlf_size = len(written) + len(re.findall(rb"(?<!\r)\n", written))
            expected[(sub, name)] = (new.format(S=len(written), W=crlf_size), written,
                                     written != data)
        self.assertIn(b"\r\n", expected[("cur", rows[7][1])][1])
        self.assertEqual([x[2] for x in expected.values()], [True] * 9 + [False])
        for jobs in ("1", "4"):
            with self.subTest(jobs=jobs):
                folder = self.maildir_of(row[:3] for row in rows)
                before = self.listing(folder)
                inodes = {name: os.stat(os.path.join(folder, sub, name)).st_ino
                          for sub, name in expected}
                dry = conv(["--in-place", "--dry-run", "--jobs", jobs, folder])
                self.assertEqual(dry.returncode, 0, dry.stderr.decode())
                want = []
                for (sub, name), (new, _, rewritten) in sorted(expected.items(),
                                                               key=lambda x: x[0][1]):
                    if rewritten:
                        want.append(f"{os.path.join(folder, sub, name)}: would be repaired" +
                                    ("" if new == name else
                                     f" as {os.path.join(folder, sub, new)}"))
                self.assertEqual(dry.stdout.decode().splitlines(), want)
                self.assertEqual(self.listing(folder), before)

                r = conv(["--in-place", "--jobs", jobs, folder])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(r.stdout, b"")
                # Each old name that changed is gone, and no copy is left in tmp/.
                self.assertEqual(self.listing(folder), {
                    "cur": sorted(v[0] for k, v in expected.items() if k[0] == "cur"),
                    "new": sorted(v[0] for k, v in expected.items() if k[0] == "new"),
                    "tmp": []})
                for (sub, name), (new, written, rewritten) in expected.items():
                    with self.subTest(name=name):
                        path = os.path.join(folder, sub, new)
                        self.assertEqual(self.read(path), written)
                        self.assertEqual(os.stat(path).st_mtime, 1262304000)
                        if not rewritten:
                            self.assertEqual(os.stat(path).st_ino, inodes[name])
                # Named as it now is, no message needs anything more.
                self.assertEqual(conv(["--in-place", "--dry-run", folder]).stdout, b"")

    def test_maildir_names_stay_where_a_uid_list_maps_them(self):
        # An IMAP server's list of UIDs by name: a new name would be a new message to it.
        changed = next(c for c in self.cases if not c.unchanged)
        written = conv(["-"], changed.data).stdout
        self.assertNotEqual(written, changed.data)
        name = "1700000000.M11P2.host,S=1,W=1:2,S"
        for uids in ("dovecot-uidlist", "courierimapuiddb"):
            with self.subTest(uids=uids):
                folder = self.maildir_of([("cur", name, changed.data)])
                with open(os.path.join(folder, uids), "w") as f:
                    f.write("3 V1 N2\n1 :1700000000.M11P2.host,S=1,W=1\n")
                path = os.path.join(folder, "cur", name)
                dry = conv(["--in-place", "--dry-run", folder])
                self.assertEqual(dry.stdout.decode(), f"{path}: would be repaired\n")
                r = conv(["--in-place", folder])
                self.assertEqual(r.returncode, 0, r.stderr.decode())
                self.assertEqual(self.listing(folder), {"cur": [name], "new": [], "tmp": []})
                self.assertEqual(self.read(path), written)

    def test_maildir_message_whose_new_name_is_taken_is_left(self):
        changed = next(c for c in self.cases if not c.unchanged)
        kept = next(c for c in self.cases if c.unchanged)
        written = conv(["-"], changed.data).stdout
        crlf_size = len(written) + len(re.findall(rb"(?<!\r)\n", written))
        name = "1700000000.M11P2.host,S=1,W=1:2,S"
        taken = f"1700000000.M11P2.host,S={len(written)},W={crlf_size}:2,S"
        folder = self.maildir_of([("cur", name, changed.data), ("cur", taken, kept.data)])
        dry = conv(["--in-place", "--dry-run", folder])
        self.assertEqual(dry.returncode, 0, dry.stderr.decode())
        self.assertEqual(dry.stdout.decode(),
                         f"{os.path.join(folder, 'cur', name)}: would be left as it was: its new "
                         f"name {os.path.join(folder, 'cur', taken)} is taken\n")
        report = os.path.join(self.tmp.name, "taken.jsonl")
        r = conv(["--in-place", "--report", report, folder])
        self.assertEqual(r.returncode, 1, r.stderr.decode())
        self.assertIn(f"left as it was: its new name '{os.path.join(folder, 'cur', taken)}' "
                      "is taken", r.stderr.decode())
        # The report says so too: the message was not repaired after all.
        with open(report) as f:
            lines = [json.loads(line) for line in f]
        left = next(x for x in lines if x["outcome"] != "unchanged")
        self.assertEqual(left["outcome"], "failed")
        self.assertIn(f"left as it was: its new name '{os.path.join(folder, 'cur', taken)}' "
                      "is taken", left["left"])
        self.assertIn("1 failed", r.stderr.decode())
        self.assertEqual(self.listing(folder), {"cur": sorted([name, taken]), "new": [],
                                                "tmp": []})
        self.assertEqual(self.read(os.path.join(folder, "cur", name)), changed.data)
        self.assertEqual(self.read(os.path.join(folder, "cur", taken)), kept.data)


if __name__ == "__main__":
    unittest.main(verbosity=2)
