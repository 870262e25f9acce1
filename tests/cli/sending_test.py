#!/usr/bin/env python3
"""mavelo-conv's sending forms checked with independent decoders: `encode --strict` with
Python's iso2022_jp codec and nkf, `encode --header` with Python's email.header.

    sending_test.py MAVELO_CONV [unittest arguments]
"""

import base64
import email.header
import os
import re
import subprocess
import sys
import tempfile
import unicodedata
import unittest

CONV = None

# JIS X 0208 characters whose Unicode form in CP932 differs from the standard one, which the
# decoders give: the same character, so compared as one.
SAME = str.maketrans("～∥－￠￡￢―", "〜‖−¢£¬—")


def run(args, data):
    p = subprocess.run([CONV] + args, input=data, capture_output=True, timeout=30)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


def nkf_decode(data):
    p = subprocess.run(["nkf", "-J", "-w", "-x", "--no-cp932ext"], input=data,
                       capture_output=True, check=True)
    return p.stdout.decode("utf-8")


def half_to_full(text):
    """Half-width katakana as their full-width forms, voiced marks joined, as the sender does."""
    out = re.sub("[\uff61-\uff9f]+", lambda m: unicodedata.normalize("NFKC", m.group(0)), text)
    # NFKC turns a mark that joins nothing into a combining one; it is sent as the spacing mark.
    return out.replace("\u3099", "\u309b").replace("\u309a", "\u309c")


def modes_at_line_ends(data):
    """The shift state in front of every CR or LF and at the end: True where a run is open."""
    states, in_jis, k = [], False, 0
    while k < len(data):
        if data[k:k + 3] == b"\x1b$B":
            in_jis, k = True, k + 3
            continue
        if data[k:k + 3] == b"\x1b(B":
            in_jis, k = False, k + 3
            continue
        if data[k] in b"\r\n":
            states.append(in_jis)
        k += 1
    return states + [in_jis]


# (name, input text, options, expected text after decoding, exit status, reported characters)
STRICT_CASES = [
    ("ascii", "Hello, world \\ ~\r\n", [], "Hello, world \\ ~\r\n", 0, 0),
    ("kanji and kana", "こんにちは、漢字とカタカナ。\r\n次の行\n", [],
     "こんにちは、漢字とカタカナ。\r\n次の行\n", 0, 0),
    ("half-width katakana", "ｶﾀｶﾅ ｶﾞｯｺｳ ﾊﾟﾋﾟﾌﾟ ｳﾞｧ ｰ｡｢｣､･\n", [],
     half_to_full("ｶﾀｶﾅ ｶﾞｯｺｳ ﾊﾟﾋﾟﾌﾟ ｳﾞｧ ｰ｡｢｣､･\n"), 0, 0),
    # ｱﾞ and ﾜﾞ have no JIS X 0208 form: the mark goes on its own.
    ("marks that join nothing", "ﾞｱﾞﾜﾞﾟ\n", [], "゛ア゛ワ゛゜\n", 0, 0),
    ("run ends the text", "末尾が漢字", [], "末尾が漢字", 0, 0),
    ("wave dash and friends", "～∥－￠￡￢―\n", [], "～∥－￠￡￢―\n", 0, 0),
    ("NEC row 13 reported", "①と㈱とⅡ\n", [], "?と?と?\n", 1, 3),
    ("NEC row 13 stood in", "①と㈱とⅡ、⑳㍻㌔№\n", ["--fallback"],
     "(1)と(株)とII、(20)平成キロNo.\n", 0, 0),
    ("IBM kanji without a stand-in", "髙橋さんと﨑\n", ["--fallback"], "?橋さんと?\n", 1, 2),
    ("user-defined area", "\ue000\n", [], "?\n", 1, 1),
    # Characters Shift-JIS (CP932) has no form for: '?' before they reach the encoder.
    ("outside CP932", "café 😀\n𠮷とか\u3099\n", [], "caf? ?\n?とか?\n", 1, 4),
    ("outside CP932, with stand-ins", "é①\n", ["--fallback"], "?(1)\n", 1, 1),
]


class StrictTest(unittest.TestCase):
    def test_strict_cases(self):
        for name, text, options, expected, status, reported in STRICT_CASES:
            with self.subTest(name):
                rc, out, err = run(["encode", "--from", "utf8", "--strict"] + options,
                                   text.encode("utf-8"))
                self.assertEqual(rc, status, err)
                self.assertTrue(all(b < 0x80 for b in out), out)
                self.assertNotIn(True, modes_at_line_ends(out), "a line ends inside a run")
                self.assertNotIn(b"\x1b(J", out)
                want = expected.translate(SAME)
                self.assertEqual(out.decode("iso2022_jp").translate(SAME), want)
                self.assertEqual(nkf_decode(out).translate(SAME), want)
                self.assertEqual(len(re.findall("cannot be sent", err)), reported, err)

    def test_report_gives_line_column_and_character(self):
        rc, _, err = run(["encode", "--from", "utf8", "--strict"],
                         "一行目\r\nab①\n\nｶﾞ髙\n".encode("utf-8"))
        self.assertEqual(rc, 1)
        lines = err.splitlines()
        self.assertIn("line 2, column 3: ", lines[0])
        self.assertIn("(U+2460)", lines[0])
        # ｶﾞ are two characters of the text, sent as one.
        self.assertIn("line 4, column 3: ", lines[1])
        self.assertIn("(U+9AD9)", lines[1])
        self.assertIn("no agreed stand-in", lines[1])
        self.assertEqual(lines[2], "mavelo-conv: 2 characters that ISO-2022-JP cannot carry "
                         "sent as '?'")

    def test_characters_outside_cp932_reported_where_they_stand(self):
        p = subprocess.run([CONV, "encode", "--from", "utf8", "--strict"],
                           input="一行目\r\né①\n\nｶﾞ😀\n".encode("utf-8"), capture_output=True,
                           env={"LC_ALL": "C.UTF-8"})
        self.assertEqual(p.returncode, 1)
        lines = p.stderr.decode("utf-8").splitlines()
        self.assertEqual(len(lines), 4, lines)
        # In the order of the text, whichever form could not carry them.
        for line, (where, shown) in zip(lines, [("line 2, column 1", "é (U+00E9)"),
                                                ("line 2, column 2", "① (U+2460)"),
                                                ("line 4, column 3", "😀 (U+1F600)")]):
            self.assertIn(where + ": " + shown + " cannot be sent", line)
        self.assertEqual(lines[3], "mavelo-conv: 3 characters that ISO-2022-JP cannot carry "
                         "sent as '?'")

    def test_characters_outside_cp932_reported_where_they_stand_in_a_large_file(self):
        # Far past the first block, where a file is read and converted a block ahead, and from
        # a pipe: each character is reported where it stands.
        lines = ["日本語のテキスト %d" % k for k in range(200000)]
        lines[5] += " café"
        lines[150000] += " 😀"
        data = ("\n".join(lines) + "\n").encode("utf-8")
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "in.txt")
            with open(path, "wb") as f:
                f.write(data)
            for how, args, given in (("file", [path], None), ("pipe", [], data)):
                with self.subTest(how):
                    p = subprocess.run([CONV, "encode", "--from", "utf8", "--strict"] + args,
                                       input=given, capture_output=True,
                                       env={"LC_ALL": "C.UTF-8"})
                    self.assertEqual(p.returncode, 1)
                    err = p.stderr.decode("utf-8").splitlines()
                    self.assertEqual(len(err), 3, err)
                    self.assertIn("line 6, column 15: é (U+00E9) cannot be sent", err[0])
                    self.assertIn("line 150001, column 17: 😀 (U+1F600) cannot be sent", err[1])

    def test_character_in_the_locale_charset(self):
        data = "①\n".encode("utf-8")
        for env, shown in (({"LC_ALL": "C.UTF-8"}, "① (U+2460)"), ({"LC_ALL": "C"}, "U+2460")):
            with self.subTest(env["LC_ALL"]):
                p = subprocess.run([CONV, "encode", "--from", "utf8", "--strict"], input=data,
                                   capture_output=True, env=env)
                self.assertIn(("column 1: " + shown + " cannot").encode("utf-8"), p.stderr)

    def test_shift_jis_input_and_bytes_that_are_no_character(self):
        rc, out, err = run(["encode", "--strict"], b"\x88\x9f\x80\xb6\xde\x87\x90\r\n")
        self.assertEqual(rc, 1)
        self.assertEqual(out.decode("iso2022_jp"), "亜?ガ≒\r\n")
        self.assertIn("byte 80 (no character)", err)

    def test_without_strict_the_output_is_unchanged(self):
        rc, out, _ = run(["encode"], "ｶﾀｶﾅ①漢字\r\n".encode("cp932"))
        self.assertEqual(rc, 0)
        self.assertEqual(out, b"\xb6\xc0\xb6\xc5\x1b$B\x2d\x21\x34\x41\x3b\x7a\x1b(J\r\n")


def words_of(value):
    return re.findall(r"=\?[^?]*\?[BbQq]\?[^?]*\?=", value)


# (name, header text, options, expected text after decoding)
HEADER_CASES = [
    ("short", "会議の件", [], "会議の件"),
    ("mixed", "Re: 来週の会議について (資料あり)", [], "Re: 来週の会議について (資料あり)"),
    ("long", "長い件名" * 20 + " end", [], "長い件名" * 20 + " end"),
    ("alternating", "a漢b字" * 30, [], "a漢b字" * 30),
    ("katakana", "ｶﾞｲﾄﾞ ﾌﾞｯｸ", [], half_to_full("ｶﾞｲﾄﾞ ﾌﾞｯｸ")),
    ("stand-ins", "①の件 ㈱テスト", ["--fallback"], "(1)の件 (株)テスト"),
]


class HeaderTest(unittest.TestCase):
    def check_folding(self, value):
        for line in value.split("\n"):
            self.assertLessEqual(len(line), 76, line)
        for word in words_of(value):
            self.assertLessEqual(len(word), 75, word)
            payload = base64.b64decode(word.split("?")[3])
            # Self-contained: starts in ASCII, closes its run, decodes on its own.
            self.assertTrue(all(b < 0x80 for b in payload))
            if b"\x1b$B" in payload:
                self.assertEqual(payload[payload.rfind(b"\x1b"):][:3], b"\x1b(B")
            payload.decode("iso2022_jp")

    def test_header_cases(self):
        for name, text, options, expected in HEADER_CASES:
            for source in ("argument", "input"):
                with self.subTest(name=name, source=source):
                    args = ["encode", "--from", "utf8", "--header"]
                    data = b""
                    if source == "argument":
                        args.append(text)
                    else:
                        data = (text + "\n").encode("utf-8")
                    rc, out, err = run(args + options, data)
                    self.assertEqual(rc, 0, err)
                    value = out.decode("ascii")
                    self.assertTrue(value.endswith("\n"))
                    value = value[:-1]
                    self.check_folding(value)
                    decoded = str(email.header.make_header(email.header.decode_header(value)))
                    self.assertEqual(decoded, expected)

    def test_plain_ascii_is_left_as_it_is_and_folded_at_blanks(self):
        text = " ".join(["word%d" % k for k in range(40)])
        rc, out, _ = run(["encode", "--header", text], b"")
        self.assertEqual(rc, 0)
        value = out.decode("ascii")[:-1]
        self.assertEqual(words_of(value), [])
        self.check_folding(value)
        self.assertEqual(value.replace("\n", ""), text)

    def test_a_word_too_long_to_fold_is_encoded(self):
        for text in ("x" * 1000, "see " + "y" * 200 + " here", "z" * 76):
            with self.subTest(length=len(text)):
                rc, out, _ = run(["encode", "--header", text], b"")
                self.assertEqual(rc, 0)
                value = out.decode("ascii")[:-1]
                self.check_folding(value)
                decoded = str(email.header.make_header(email.header.decode_header(value)))
                self.assertEqual(decoded, text)

    def test_unsendable_reported_and_exit_status_one(self):
        for text, shown, column, expected in [
            ("髙橋様", "U+9AD9", 1, "?橋様"),
            ("Re: café", "U+00E9", 8, "Re: caf?"),
            ("絵文字😀です", "U+1F600", 4, "絵文字?です"),
            ("𠮷野家", "U+20BB7", 1, "?野家"),
            ("か\u3099", "U+3099", 2, "か?"),
        ]:
            with self.subTest(text):
                rc, out, err = run(["encode", "--from", "utf8", "--header", text], b"")
                self.assertEqual(rc, 1)
                decoded = str(email.header.make_header(
                    email.header.decode_header(out.decode()[:-1])))
                self.assertEqual(decoded, expected)
                self.assertIn(f"line 1, column {column}: ", err)
                self.assertIn(shown, err)
                self.assertEqual(len(re.findall("cannot be sent", err)), 1, err)


def jis7_kana(text):
    """Half-width katakana between SO and SI, the rest as ISO-2022-JP."""
    out = b""
    for part in re.split("([\uff61-\uff9f]+)", text):
        if re.fullmatch("[\uff61-\uff9f]+", part):
            out += b"\x0e" + bytes(ord(c) - 0xFF61 + 0x21 for c in part) + b"\x0f"
        elif part:
            out += part.encode("iso2022_jp")
    return out


class ReceiveTest(unittest.TestCase):
    """Half-width katakana as phones and older systems send them, decoded as Python's
    iso2022_jp_ext and nkf decode them."""

    TEXTS = ["ｶﾀｶﾅ", "漢字とｶﾀｶﾅ｡ｰﾞﾟ\r\n", "ﾃｽﾄ abc ﾃｽﾄ\n次の行もｶﾅ\n", "｢ｱｲｳ｣､ﾝ･\n"]

    def decode(self, args, data):
        rc, out, err = run(["decode", "--to", "utf8"] + args, data)
        self.assertEqual(rc, 0, err)
        return out.decode("utf-8")

    def test_esc_paren_i(self):
        for text in self.TEXTS:
            with self.subTest(text=text):
                data = text.encode("iso2022_jp_ext")
                self.assertIn(b"\x1b(I", data)
                self.assertEqual(data.decode("iso2022_jp_ext"), text)
                self.assertEqual(self.decode([], data), text)
                # ESC replaced on the way, the prefix given by hand.
                self.assertEqual(self.decode(["--prefix", "^["], data.replace(b"\x1b", b"^[")),
                                 text)

    def test_so_si(self):
        for text in self.TEXTS:
            with self.subTest(text=text):
                data = jis7_kana(text)
                self.assertIn(b"\x0e", data)
                self.assertEqual(nkf_decode(data), text)
                self.assertEqual(self.decode(["--prefix-hex", "1B"], data), text)


MANUAL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "desktop",
                      "mavelo-conv.1.in")
ROMAN = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X"]


def manual_text(roff):
    """The characters a line of the manual page's source shows."""
    roff = re.sub(r"\\\[u([0-9A-F]{4})\]", lambda m: chr(int(m.group(1), 16)), roff)
    return roff.replace("\\(aq", "'").replace("\\ ", " ")


def expand(left, right):
    """Pairs of (character, stand-in) of one item, ranges written with '…' spelled out."""
    if "…" not in left:
        return [(left, right)]
    first, last = left.split("…")
    chars = [chr(c) for c in range(ord(first), ord(last) + 1)]
    lo, hi = right.split("…")
    if lo in ROMAN or lo.upper() in ROMAN:
        forms = [r if lo.isupper() else r.lower() for r in ROMAN]
        forms = forms[forms.index(lo):forms.index(hi) + 1]
    else:
        start, end = int(re.sub(r"\D", "", lo)), int(re.sub(r"\D", "", hi))
        forms = [re.sub(r"\d+", str(n), lo) for n in range(start, end + 1)]
    return list(zip(chars, forms, strict=True))


def manual_stand_ins():
    """Every character with its stand-in, as the table of the manual page lists them."""
    with open(MANUAL, encoding="utf-8") as f:
        lines = f.read().split("\n")
    start = lines.index("The stand-ins:") + 2  # past .RS
    pairs = []
    for line in lines[start:lines.index(".RE", start)]:
        if line == ".br":
            continue
        left, right = manual_text(line).split("  as  ")
        for item_left, item_right in zip(re.split(r",? ", left), re.split(r",? ", right),
                                         strict=True):
            pairs += expand(item_left, item_right)
    return pairs


class ManualStandInTest(unittest.TestCase):
    def test_every_stand_in_of_the_manual_page_is_sent(self):
        pairs = manual_stand_ins()
        self.assertGreater(len(pairs), 80)  # the table was read, ranges spelled out
        text = "".join(c + "\r\n" for c, _ in pairs)
        rc, out, err = run(["encode", "--from", "utf8", "--strict", "--fallback"],
                           text.encode())
        self.assertEqual(rc, 0, err)
        got = out.decode("iso2022_jp").split("\r\n")[:-1]
        self.assertEqual(len(got), len(pairs))
        for (char, stand_in), sent in zip(pairs, got):
            self.assertEqual(sent, stand_in, f"{char} (U+{ord(char):04X})")


class UsageTest(unittest.TestCase):
    def test_usage_errors(self):
        for args in (["encode", "--fallback"], ["decode", "--strict"],
                     ["encode", "--strict=yes"], ["encode", "--header", "x", "file"]):
            with self.subTest(args=args):
                rc, out, err = run(args, b"")
                self.assertEqual(rc, 2)
                self.assertEqual(out, b"")
                self.assertIn("mavelo-conv: ", err)


if __name__ == "__main__":
    CONV = sys.argv.pop(1)
    unittest.main()
