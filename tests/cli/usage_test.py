#!/usr/bin/env python3
"""The usage the program prints and the texts written beside it agree: every option each
command's --help lists is described in the manual page's OPTIONS section with the same value,
and nothing more; the README shows the same command lines as --help.

    usage_test.py <mavelo-conv> <mavelo-conv.1.in> <README.md>
"""
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

CONV, PAGE, README = sys.argv.pop(1), sys.argv.pop(1), sys.argv.pop(1)
COMMANDS = ("decode", "encode", "detect", "mail")


def usage(*args):
    with tempfile.TemporaryDirectory() as home:
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"))
        r = subprocess.run([CONV, *args, "--help"], capture_output=True, text=True, env=env,
                           check=True, timeout=30)
    return r.stdout


def listed_options(text):
    """The options a command's usage lists: '--prefix TEXT', '--report', ..."""
    return re.findall(r"^  (-[-\w]+(?: \[?[\w|]+\]?)?)  ", text, re.M)


def page_options():
    """The heads of the manual page's OPTIONS section, as the page renders them."""
    with open(PAGE, encoding="utf-8") as f:
        lines = f.read().splitlines()
    start = lines.index(".SH OPTIONS")
    end = next(k for k in range(start + 1, len(lines)) if lines[k].startswith(".SH "))
    heads = []
    for k in range(start, end):
        if lines[k] == ".TP":
            macro, _, rest = lines[k + 1].partition(" ")
            if macro in (".B", ".BI", ".BR", ".IR", ".I"):
                heads.append("".join(shlex.split(rest.replace("\\-", "-"))))
    return heads


def synopsis(text):
    """The command lines of the whole usage, each on one line."""
    forms = []
    for line in text.split("\n\n")[0].splitlines()[1:]:
        if line.startswith("  mavelo-conv "):
            forms.append(line.strip())
        else:
            forms[-1] += " " + line.strip()
    return forms


class UsageTest(unittest.TestCase):
    def test_manual_page_describes_the_options_each_command_lists(self):
        listed = [opt for c in COMMANDS for opt in listed_options(usage(c))]
        self.assertIn("--prefix TEXT", listed)
        self.assertIn("--report FILE", listed)
        expected = sorted(listed + ["--help, -h", "--version"])
        self.assertEqual(sorted(page_options()), expected)

    def test_readme_shows_the_command_lines_of_the_usage(self):
        with open(README, encoding="utf-8") as f:
            readme = f.read()
        section = readme[readme.index("## The filter: mavelo-conv"):]
        block = section.split("```")[1]
        shown = [line for line in block.splitlines() if line.startswith("mavelo-conv ")]
        forms = synopsis(usage())
        self.assertEqual(len(forms), 8, forms)
        self.assertEqual(shown, forms)


if __name__ == "__main__":
    unittest.main()
