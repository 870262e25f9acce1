#!/usr/bin/env python3
"""The benchmark's check of our results against iconv's: it passes on the real filter and
ends the benchmark with a failure when decoding or encoding gives other bytes.

    check_outputs_test.py <bench/run.py> <mavelo-conv>
"""
import importlib.machinery
import io
import os
import sys
import types
import tempfile
import unittest
from contextlib import redirect_stdout

RUN_PY = os.path.abspath(sys.argv[1])
CONV = os.path.abspath(sys.argv[2])
# bench/run.py is a script, not a package: it is loaded from its path.
loader = importlib.machinery.SourceFileLoader("bench_run", RUN_PY)
bench = types.ModuleType(loader.name)
loader.exec_module(bench)

TEXT = "漢字とかなのメール\r\nplain line\r\n" * 50


class CheckOutputs(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.paths = {k: os.path.join(self.dir.name, k) for k in ("sjis", "jis", "utf8")}
        with open(self.paths["sjis"], "wb") as f:
            f.write(TEXT.encode("cp932"))
        with open(self.paths["jis"], "wb") as f:
            f.write(TEXT.encode("iso2022_jp"))
        with open(self.paths["utf8"], "wb") as f:
            f.write(TEXT.encode("utf-8"))

    def tearDown(self):
        self.dir.cleanup()

    def converter(self, command, change):
        """A mavelo-conv that runs the real one and, where its arguments begin with `command`,
        passes its output through the shell filter `change`."""
        path = os.path.join(self.dir.name, "conv")
        with open(path, "w") as f:
            f.write(f'#!/bin/sh\ncase "$*" in "{command}"*) "{CONV}" "$@" | {change};; '
                    f'*) exec "{CONV}" "$@";; esac\n')
        os.chmod(path, 0o755)
        return path

    def check(self, conv):
        bench.CONV = conv
        with redirect_stdout(io.StringIO()) as out:
            bench.check_outputs(self.paths)
        return out.getvalue()

    def test_real_filter_passes(self):
        out = self.check(CONV)
        self.assertEqual(out.count(": yes"), 5, out)

    def test_a_difference_fails_the_benchmark(self):
        for command, change, check in [
            ("decode", "head -c -1", "decode equals iconv's"),
            ("decode", "sed 's/plain/plane/'", "decode equals iconv's"),
            ("encode", "sed 's/plain/plane/'", "encode decodes back (iconv)"),
            ("decode --to utf8", "head -c -1", "decode --to utf8 equals the UTF-8 corpus"),
            ("encode --from utf8", "sed 's/plain/plane/'", "encode --from utf8 equals encode"),
        ]:
            with self.subTest(command=command, change=change):
                with self.assertRaises(SystemExit) as failed:
                    self.check(self.converter(command, change))
                message = str(failed.exception.code)
                self.assertIn("bench: FAILED", message)
                self.assertIn(check, message)
                self.assertIn("first difference at byte", message)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
