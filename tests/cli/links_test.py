#!/usr/bin/env python3
"""decode, encode and detect load nothing of the mail layer: mavelo-conv needs no GMime, GLib,
GIO or gpgme, neither directly (readelf's NEEDED entries) nor through another library (ldd),
while the mail command's program does, which shows that the check sees them.

    links_test.py <mavelo-conv> <mavelo-conv-mail>
"""
import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from tools import need  # noqa: E402  (tests/common/tools.py)

FILTER, MAIL = sys.argv.pop(1), sys.argv.pop(1)
MAIL_LAYER = re.compile(r"^lib(gmime|glib|gobject|gio|gmodule|gpgme)[-.]")


def needed(program):
    """The libraries the program names itself."""
    out = subprocess.run([need("readelf"), "-d", program], capture_output=True, check=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


def loaded(program):
    """Every library the loader maps for the program."""
    out = subprocess.run([need("ldd"), program], capture_output=True, check=True,
                         text=True).stdout
    return [line.split()[0] for line in out.splitlines() if ".so" in line]


class Links(unittest.TestCase):
    def test_only_the_mail_program_loads_the_mail_layer(self):
        for program, mail_layer in ((FILTER, False), (MAIL, True)):
            for what, libraries in (("needed", needed(program)), ("loaded", loaded(program))):
                with self.subTest(program=program, what=what):
                    # The lists were read: every program needs the C library.
                    self.assertIn("libc.so.6", libraries)
                    found = [n for n in libraries if MAIL_LAYER.match(n)]
                    self.assertEqual(bool(found), mail_layer, found)


if __name__ == "__main__":
    unittest.main(verbosity=2)
