#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (fuzz/corpus/<target>/) from real cases: Japanese
mail in intact and damaged JIS, Shift-JIS text with the bytes that are no character, settings
files of every shape, and mail to quote, unquote and clean up. Run it after changing a layout;
the files it writes are committed."""

import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ESC = b"\x1b"

MAIL = "こんにちは。\r\n来週の会議の件でご連絡します。\r\n資料は添付のとおりです。\r\n"
REPLY = "> お世話になっております。\r\n> 会議は火曜日の１０時からです。\r\n\r\n承知しました。\r\n"


def jis(text, prefix=ESC):
    """ISO-2022-JP with every ESC replaced by prefix, as a damaging gateway leaves it."""
    return text.encode("iso2022_jp").replace(ESC, prefix)


def sjis(text):
    return text.encode("cp932")


def seed(n):
    return struct.pack("<I", n)


def decode_case(prefix, text, n=7):
    return bytes([len(prefix)]) + prefix + seed(n) + text


def window_case(command, sel_from, sel_to, quote, text):
    return bytes([command]) + struct.pack("<HH", sel_from, sel_to) + bytes([len(quote)]) + quote + text


def settings_record(quote=b"> ", escstr=b"", flags=0x00010101, auto=1, report=1, face=b""):
    font = bytearray(76)
    struct.pack_into("<II", font, 0, flags, 0)
    struct.pack_into("<hh", font, 10, -16, 0)
    struct.pack_into("<h", font, 18, 400)
    font[23] = 128  # Shift-JIS character set
    font[28:28 + len(face)] = face
    struct.pack_into("<h", font, 60, 120)
    struct.pack_into("<H", font, 70, 0x2000)
    rec = bytes(font) + struct.pack("<hh", auto, report)
    rec += quote.ljust(20, b"\0")[:20] + escstr.ljust(10, b"\0")[:10]
    assert len(rec) == 110
    return rec


CORPORA = {
    "decode": {
        "intact-mail": decode_case(ESC, jis(MAIL)),
        "esc-as-question-mark": decode_case(b"?", jis(MAIL, b"?")),
        "esc-as-caret-bracket": decode_case(b"^[", jis(MAIL, b"^[")),
        "esc-deleted": decode_case(b"", jis(MAIL, b"")),
        "quoted-reply": decode_case(ESC, jis(REPLY), 1),
        "old-forms-at-and-h": decode_case(
            ESC, ESC + b"$@0!\x1b(HA\r\n" + ESC + b"$B0\"\x1b(J\r\n"),
        "nine-byte-prefix": decode_case(b"ABCDEFGHI", jis(MAIL, b"ABCDEFGHI"), 3),
        "run-cut-mid-pair": decode_case(ESC, jis("本日は晴天なり")[:-4], 2),
        "eight-bit-passes": decode_case(ESC, sjis("ｶﾀｶﾅと漢字") + b"\r\n" + jis("漢字")),
        "kana-esc-paren-i": decode_case(ESC, "ｶﾀｶﾅと漢字\r\n".encode("iso2022_jp_ext")),
        "kana-damaged-prefix": decode_case(
            b"?", "ｶﾀｶﾅと漢字\r\n".encode("iso2022_jp_ext").replace(ESC, b"?"), 4),
        "kana-so-si": decode_case(ESC, b"\x0e6@6E\x0f and " + jis("漢字") + b"\x0e1\r\n", 9),
        # English after a deleted or blank ESC: "(I" opens no katakana there.
        "english-paren-i-esc-deleted": decode_case(
            b"", jis(MAIL, b"") + b"See (ISO 646-IRV), (It) and (I think).\r\n"
            + jis("漢字", b""), 6),
        "english-paren-i-esc-blank": decode_case(
            b" ", jis(MAIL, b" ") + b"(ISO 646 (It) (I think\r\n" + jis("漢字", b" "), 8),
        # A prefix byte with its top bit set: a byte shuffle cannot look it up.
        "eight-bit-prefix": decode_case(b"\xc8", jis(MAIL, b"\xc8") + b"\xc8\xc8$B\xc8\x88", 5),
    },
    "encode": {
        "mail": seed(5) + sjis(MAIL),
        "half-width-katakana": seed(9) + sjis("ﾃｽﾄ メール ｱｲｳ\r\n"),
        "nec-and-ibm-rows": seed(2) + sjis("①②Ⅰ№㈱\r\n纊褜鍈\r\n"),
        "lone-lead-at-end": seed(3) + sjis("末尾") + b"\x88",
        "bad-trail-bytes": seed(4) + b"\x82\x0d\x0a\x81\x7f\xf0\x40\x80\xa0\xfd\xff",
        "lead-edges": seed(6) + b"\x81\x40\x9f\xfc\xe0\x40\xef\xfc",
    },
    "codec": {
        # Long enough for the walks, which take the middle of a block past 192 bytes.
        "mail-shift-jis": seed(5) + sjis(MAIL * 8),
        "mail-utf-8": seed(7) + (MAIL * 8).encode(),
        "bytes-no-character": seed(3) + (b"\x80\xa0\xfd\xfe\xff\x82\x0d\x85\x40\xeb\x40\x88" + sjis("ｱ漢")) * 30,
        "broken-utf-8": seed(2) + ("会議😀é".encode() + b"\x80\xe3\x81x\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xe0\xa4\x85\x00") * 20,
        "placeholders-and-standard-forms": seed(9) + ("".join(chr(0xEF00 + b) for b in range(256)) + "〜‖−¢£¬—―¥‾").encode(),
    },
    "send": {
        "mail": b"\x00" + seed(5) + sjis(MAIL),
        "katakana-and-marks": b"\x01" + seed(3) + sjis("ｶﾞｲﾄﾞ ﾌﾞｯｸ ﾜﾞ ﾟｱ\r\nｰ｡｢｣\r\n"),
        "nec-ibm-stand-ins": b"\x01" + seed(2) + sjis("①⑳Ⅱⅱ㈱㍻№\r\n髙﨑\r\n") + b"\xf0\x40",
        "duplicates-and-bad-bytes": b"\x00" + seed(7) + b"\x87\x90\xfa\x54\x80\xa0\xfd\x1b$B\x0e\x0f\x88",
    },
    "detect": {
        "intact-mail": seed(1) + jis(MAIL),
        "esc-as-question-mark": seed(2) + jis(MAIL, b"?"),
        "esc-as-caret-bracket-lf": seed(3) + jis(MAIL.replace("\r\n", "\n"), b"^["),
        "esc-deleted": seed(4) + jis(MAIL, b""),
        "quoted-reply-intact": seed(5) + jis(REPLY),
        "quoted-reply-damaged": seed(8) + jis(REPLY, b"?"),
        "indented-esc-deleted": seed(9) + b"Hello\r\n    " + jis("会議の件", b"") + b"\r\n",
        "ascii-dollar-b": seed(10) + b"costs $B10 (B)\r\nuse $B(B and $Bab c(B\r\n",
        "unconfirmed-then-confirmed": seed(6) + b"?$B0!!(B\r\nHello\r\n?$B0!?(B\r\n",
        "five-byte-prefix": seed(7) + jis(MAIL, b"ABCDE"),
    },
    "text_boundary": {
        "mail-crlf": struct.pack("<HHH", 40, 3, 25) + sjis(MAIL),
        "mail-lf-and-cr": struct.pack("<HHH", 9, 0, 60) + sjis(MAIL).replace(b"\r\n", b"\n")
        + b"\rlast",
        "no-character-bytes": struct.pack("<HHH", 5, 2, 7)
        + b"\x80\xa0\xfd\xfe\xff\x82\x0d\x0a\x85\x40\xeb\x40\x88",
        "nec-selected-rows": struct.pack("<HHH", 3, 1, 4) + b"\xed\x40\xfa\x5c\x87\x90\x81\xca",
        "user-defined-area": struct.pack("<HHH", 2, 0, 4) + b"\xf0\x40\xf9\xfc\r\n",
    },
    "settings_loader": {
        "default-file": open(os.path.join(HERE, "..", "resources", "Mavelo1.prf"), "rb").read(),
        "typical-record": settings_record(),
        "chosen-font-and-prefix": settings_record(b">> ", b"?", 0x00010149, 0, 1, sjis("ＭＳ ゴシック")),
        "trailing-bytes": settings_record(b"| ") + b"kept after the record",
        "short-inside-quote": settings_record(b"> ")[:90],
        "empty": b"",
        "unterminated-strings": settings_record(b"q" * 20, b"e" * 10),
        "bytes-after-nul": settings_record(b"> \0" + b"o" * 17, b"?\0" + b"x" * 8),
    },
    "window_commands": {
        "quote-reply-lines": window_case(0, 0, 40, b"> ", sjis(MAIL)),
        "quote-japanese-string": window_case(0, 30, 30, sjis("＞"), sjis(MAIL)),
        "unquote-reply": window_case(1, 0, 200, b"> ", sjis(REPLY)),
        "unquote-double-quoted": window_case(1, 3, 12, b"> ", b"> > a\r\n> b\r\n>c\r\n"),
        "quote-empty-string-last-line": window_case(0, 0xFFFF, 0xFFFF, b"", b"a\r\n"),
        "delete-line-breaks": window_case(2, 0, 0, b"", b"one\r\ntwo\r\n\r\nthree\r\nfour\r\n\r\n\r\nfive\r\n"),
        "delete-leading-blanks": window_case(3, 0, 0, b"", b"  \ta\r\n   b  \r\n\t\r\nc \t d\r\n" + sjis("　全角")),
    },
}


def mail_seeds():
    """The mail filter's test messages, alone and as one mbox stretch; the first byte chooses
    the options."""
    import sys
    sys.path.insert(0, os.path.join(HERE, "..", "tests", "mail"))
    import mailcorpus

    def noise(n):
        return bytes((k * 37 + 11) % 256 for k in range(n))

    table = mailcorpus.cases(noise=noise) + [mailcorpus.truncated_case(noise)]
    seeds = {}
    for k, case in enumerate(table):
        name = "".join(c if c.isalnum() else "-" for c in case.name.lower()).strip("-")
        seeds[name] = bytes([k % 4]) + case.data
    seeds["mbox-of-every-case"] = b"\x01" + mailcorpus.mbox(c.data for c in table)
    seeds["attachment-names"] = b"\x02" + mailcorpus.named_attachments(noise)[0]
    # Messages that were once converted so that a second run failed.
    kanji = jis("日本語")
    seeds["header-block-without-a-line-end"] = b"\x00X-A: b\r\nSubject: " + kanji
    seeds["nul-in-a-raw-header"] = b"\x00Subject: " + kanji + b"\x00tail\nX-A: b\n\nbody\n"
    seeds["intact-and-damaged-escapes-in-a-header"] = (
        b"\x00Subject: " + kanji.replace(b"\x1b", b"?") + b" " + kanji + b"\n\nbody\n")
    seeds["damaged-escapes-before-an-empty-intact-run"] = (
        b"\x00Subject: 0" + kanji.replace(b"\x1b", b"?") + b" \x1b$B")
    seeds["damaged-escapes-after-a-decoded-run"] = (
        b"\x00Subject: " + jis("日") + b" 0" + kanji.replace(b"\x1b", b"?") + b"\n\nbody\n")
    seeds["nul-in-a-content-type-field"] = (
        b"\x00Subject: " + kanji + b"\nContent-Type: text/plain; charset=iso-2022-jp\x16\x00\n\n"
        + kanji + b"\n")
    seeds["jis-run-decoding-to-nul"] = (
        b"\x00Subject: x\n\n" + kanji + b"\x1b$B$3\xa0\xa0\x1b(B\n")
    seeds["empty-parameter-in-a-content-type"] = (
        b"\x00Subject: x\nContent-Type: text/plain; x*=utf-8''; charset=iso-2022-jp\n\n"
        + kanji + b"\n")
    seeds["from-line-before-the-fields"] = (
        b"\x00From a@example.jp Sat Jan  1 00:00:00 2000\n"
        b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + kanji + b"\n")
    seeds["encoded-word-text-in-a-decoded-value"] = (
        b"\x00Subject: =?ISO-2022-JP?B?PyRCRnxLXDhsPyhCID0/dXMtYXNjaWk/UT94Pz0=?=\n\nbody\n")
    seeds["long-line-in-a-part-header"] = (
        b"\x01From a@example.jp Sat Jan  1 00:00:00 2000\nMIME-Version: 1.0\n"
        b"Content-Type: multipart/mixed; boundary=b\n\n--b\n"
        b"Content-Type: text/plain; charset=iso-2022-jp\n" + b"x" * 5000 + b"\n\n" + kanji
        + b"\n--b--\n\nFrom a@example.jp Sat Jan  1 00:00:00 2000\nSubject: " + kanji
        + b"\n\nbody\n")
    seeds["intact-and-damaged-escapes-in-a-body"] = (
        b"\x00Subject: x\nContent-Type: text/plain; charset=iso-2022-jp\n\n\x1b$BF\x1b(B\n"
        b" =1B$BF|K\\8l=1B(B\n")
    seeds["damaged-name-beside-a-nul"] = (
        b"\x00Subject: x\nMIME-Version: 1.0\nContent-Type: application/pdf; "
        b"name=\"?$B5DO?;v?(B.pdf\"; x=\x00y\n\nbody\n")
    # A part whose header block opens with a long line that is no field, moved by the JIS part
    # before it: GMime's read buffer ends inside that line in the converted message or in this
    # one, and GMime then drops the field after it.
    def moved_block(fill):
        return (b"\x00MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=b\n\n--b\n"
                b"Content-Type: text/plain; charset=iso-2022-jp\n\n" + jis("日" * 100) + b"\n"
                + b"x" * fill + b"\n--b\nno field " + b"y" * 300
                + b"\nContent-Transfer-Encoding: base64\n\nGyRCRnxLXDhsGyhCCg==\n--b--\n")
    seeds["a-field-the-converted-message-s-parse-would-drop"] = moved_block(2700)
    seeds["a-field-this-message-s-parse-drops"] = moved_block(3560)
    # GMime reads this Content-Type with its quote unclosed, and writes it relabelled so that
    # its own parser reads it without the charset.
    seeds["a-content-type-gmime-writes-so-that-it-reads-otherwise"] = (
        b"\x00Subject: s\nContent-Type: text/\x82\xab\xe3x; filename=\"=?ISW-4044-J\x8e\x8exx\n\n"
        + kanji + b"\n")
    seeds["a-long-parameter-name-beside-8-bit-bytes"] = (
        b"\x00Subject: s\nContent-Type: text/plain; " + b"n" * 70
        + b"=caf\xe9; charset=iso-2022-jp\n\n" + kanji + b"\n")
    seeds["a-long-parameter-name-in-the-first-of-two-content-types"] = (
        b"\x00Subject: s\nContent-Type: text/plain; " + b"n" * 70
        + b"=caf\xe9; charset=iso-2022-jp\nContent-Type: text/plain; charset=\"iso-2022-jp\"\n\n"
        + kanji + b"\n")
    return seeds


CORPORA["mail"] = mail_seeds()


def main():
    for target, cases in CORPORA.items():
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in cases.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
