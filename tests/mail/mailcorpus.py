"""Test mail written with Python's email package: one message for each kind of Japanese mail
the filter meets, and what each text part and header says in Unicode.

Used by mail_test.py and by the benchmark (bench/mail.py), which repeats the messages with
text from Debian's Japanese manual pages.
"""
import base64
import email.policy
import os
import quopri
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.nonmultipart import MIMENonMultipart
from email.mime.text import MIMEText

# Sentences in JIS X 0208 that read the same through CP932 and ISO-2022-JP.
SENTENCES = [
    "日本語の電子メールは七ビットのＪＩＳで送られてきました。",
    "ゲートウェイがエスケープ文字を壊すことがあります。",
    "これは試験用の文章です。漢字、ひらがな、カタカナを含みます。",
    "「会議の資料」を添付いたしますので、ご確認ください。",
    "明日の午後三時に東京駅でお会いしましょう。",
]
SUBJECT = "会議の資料について"
NAME = "山田太郎"
FROM_LINE = b"From sender@example.jp Sat Jan  1 00:00:00 2000\n"


def body_text(k=0, lines=4):
    """A few lines of the sample, starting at sentence k, each line ended by LF."""
    return "".join(SENTENCES[(k + n) % len(SENTENCES)] + "\n" for n in range(lines))


def jis(text):
    return text.encode("iso2022_jp")


def b_word(data, charset="ISO-2022-JP"):
    return f"=?{charset}?B?{base64.b64encode(data).decode()}?="


def q_word(data, charset="ISO-2022-JP"):
    q = quopri.encodestring(data, header=True).decode().replace("=\n", "")
    return f"=?{charset}?Q?{q}?="


def raw_message(headers, body, charset=None, encoding="7bit", mime=True):
    """A single-part message from raw header lines and body bytes, for the cases no writer
    produces on purpose (raw JIS headers, lying labels, damaged escapes)."""
    lines = [h if isinstance(h, bytes) else h.encode() for h in headers]
    if mime:
        lines.append(b"MIME-Version: 1.0")
        ct = "Content-Type: text/plain" + (f'; charset="{charset}"' if charset else "")
        lines.append(ct.encode())
        lines.append(f"Content-Transfer-Encoding: {encoding}".encode())
    return b"\n".join(lines) + b"\n\n" + body


def text_part(text, charset, encoding):
    """A text part in charset, its body in the transfer encoding (base64 or quoted-printable)."""
    data = text.encode({"iso-2022-jp": "iso2022_jp", "shift_jis": "cp932"}.get(charset, charset))
    part = MIMENonMultipart("text", "plain", charset=charset)
    if encoding == "base64":
        part.set_payload(base64.encodebytes(data).decode("ascii"))
    else:
        part.set_payload(quopri.encodestring(data).decode("ascii"))
    part["Content-Transfer-Encoding"] = encoding
    return part


def as_bytes(msg):
    return msg.as_bytes(policy=email.policy.compat32.clone(linesep="\n"))


class Case:
    """One message, what its text parts and Subject say, and its attachments' bytes."""

    def __init__(self, name, data, texts, subject=None, attachments=(), unchanged=False,
                 sender=None, detected=None, prefix=None):
        self.name = name
        self.data = data
        self.texts = list(texts)
        self.subject = subject
        self.attachments = list(attachments)
        self.unchanged = unchanged  # written back byte for byte
        self.sender = sender
        self.detected = detected    # what the report says the first text part holds
        self.prefix = prefix        # the prefix the report gives for it


def cases(sample=None, noise=os.urandom):
    """The table of messages. `sample` replaces the body text (the benchmark's manual pages);
    `noise(n)` gives the attachments' bytes."""
    text = sample or body_text()
    subject_b = b_word(jis(SUBJECT))
    out = []

    m = MIMEText(text, "plain", "iso-2022-jp")
    m["Subject"] = Header(SUBJECT, "iso-2022-jp")
    m["From"] = f"{Header(NAME, 'iso-2022-jp').encode()} <taro@example.jp>"
    m["Message-ID"] = "<plain-jis@example.jp>"
    out.append(Case("plain JIS, B Subject", as_bytes(m), [text], SUBJECT, sender=NAME,
                    detected="ISO-2022-JP", prefix="\x1b"))

    q = jis(text).replace(b"\x1b", b"?")
    out.append(Case("'?'-damaged body, Q Subject",
                    raw_message([f"Subject: {q_word(jis(SUBJECT))}"], q, "iso-2022-jp"),
                    [text], SUBJECT, detected="ISO-2022-JP", prefix="?"))

    deleted = jis(text).replace(b"\x1b", b"")
    out.append(Case("ESC-deleted body", raw_message([f"Subject: {subject_b}"], deleted,
                                                    "iso-2022-jp"),
                    [text], SUBJECT, detected="ISO-2022-JP", prefix=""))

    m = MIMEMultipart(boundary="=_part_boundary_1")
    m["Subject"] = Header(SUBJECT, "iso-2022-jp")
    m.attach(text_part(text, "iso-2022-jp", "base64"))
    m.attach(text_part(body_text(1), "shift_jis", "quoted-printable"))
    out.append(Case("base64 JIS and quoted-printable Shift_JIS", as_bytes(m),
                    [text, body_text(1)], SUBJECT, detected="ISO-2022-JP"))

    # The JIS bytes of the Subject split inside the kanji run: the second word has no ESC $ B.
    sj = jis(SUBJECT)
    cut = 3 + 2 * 4
    spanning = f"Subject: {b_word(sj[:cut])}\n {b_word(sj[cut:])}"
    out.append(Case("JIS state spanning two words", raw_message([spanning], jis(text),
                                                                "iso-2022-jp"),
                    [text], SUBJECT))

    out.append(Case("raw JIS Subject", raw_message([b"Subject: " + jis(SUBJECT)], jis(text),
                                                   "iso-2022-jp"),
                    [text], SUBJECT))
    damaged_subject = b"Subject: Re: " + jis(SUBJECT).replace(b"\x1b", b"?")
    out.append(Case("raw '?'-damaged Subject", raw_message([damaged_subject], jis(text),
                                                           "iso-2022-jp"),
                    [text], "Re: " + SUBJECT))

    attachment = noise(3000) + bytes(range(256))
    m = MIMEMultipart("mixed", boundary="=_part_boundary_2")
    m["Subject"] = Header(SUBJECT, "iso-2022-jp")
    m.attach(MIMEText(text, "plain", "iso-2022-jp"))
    m.attach(MIMEApplication(attachment, Name="data.bin"))
    out.append(Case("multipart/mixed with a binary attachment", as_bytes(m), [text], SUBJECT,
                    attachments=[attachment]))

    html = "<html><body><p>" + text.replace("\n", "<br>\n") + "</p></body></html>\n"
    m = MIMEMultipart("alternative", boundary="=_part_boundary_3")
    m["Subject"] = Header(SUBJECT, "iso-2022-jp")
    m.attach(MIMEText(text, "plain", "iso-2022-jp"))
    m.attach(MIMEText(html, "html", "iso-2022-jp"))
    out.append(Case("multipart/alternative with HTML", as_bytes(m), [text, html], SUBJECT))

    out.append(Case("labelled ISO-2022-JP, holds Shift-JIS",
                    raw_message(["Subject: sjis"], text.encode("cp932"), "iso-2022-jp", "8bit"),
                    [text], "sjis", detected="Shift_JIS"))
    out.append(Case("labelled ISO-2022-JP, holds UTF-8",
                    raw_message(["Subject: utf8"], text.encode(), "iso-2022-jp", "8bit"),
                    [text], "utf8", detected="UTF-8"))
    out.append(Case("labelled US-ASCII, holds JIS",
                    raw_message(["Subject: ascii"], jis(text), "us-ascii"), [text], "ascii",
                    detected="ISO-2022-JP"))
    out.append(Case("labelled EUC-JP", raw_message(["Subject: euc"], text.encode("euc_jp"),
                                                   "euc-jp", "8bit"),
                    [text], "euc", detected="EUC-JP"))

    m = MIMEText("Grüße aus Köln — ünïcödé and 日本語\n", "plain", "utf-8")
    m["Subject"] = Header("Grüße", "utf-8")
    out.append(Case("UTF-8 message", as_bytes(m), ["Grüße aus Köln — ünïcödé and 日本語\n"],
                    "Grüße", unchanged=True))
    m = MIMEText("Ça va très bien, merci.\n", "plain", "iso-8859-1")
    m["Subject"] = "Latin-1"
    out.append(Case("Latin-1 message", as_bytes(m), ["Ça va très bien, merci.\n"], "Latin-1",
                    unchanged=True))

    # EUC-KR bytes are valid EUC-JP as well: the label, one glibc's iconv does not know by
    # this name, is what tells them apart.
    korean = "한국어 메일입니다. 회의 자료를 보냅니다.\n"
    out.append(Case("Korean under Outlook's label",
                    raw_message(["Subject: korean"], korean.encode("euc_kr"), "ks_c_5601-1987",
                                "8bit"),
                    [korean], "korean", unchanged=True))

    out.append(Case("not MIME", raw_message(["Subject: plain", "From: a@example.jp"],
                                            jis(text), mime=False),
                    [text], "plain", detected="ISO-2022-JP"))

    quoted = "Hello,\n>From the minutes:\n>>From here on\nend\n"
    out.append(Case("'>From ' lines in an ASCII body", raw_message(["Subject: from"],
                                                                  quoted.encode(), "us-ascii"),
                    [quoted], "from", unchanged=True))
    jis_quoted = ">From the minutes:\n" + text
    out.append(Case("'>From ' lines in a JIS body", raw_message(["Subject: from2"],
                                                               jis(jis_quoted), "iso-2022-jp"),
                    [jis_quoted], "from2"))
    return out


def mbox(messages, quote=True):
    """An mbox of the messages: a From_ line before each, a blank line after each, and the
    lines that start with "From " quoted as ">From " (as Python's mailbox writes them)."""
    out = bytearray()
    for data in messages:
        if quote:
            data = data.replace(b"\nFrom ", b"\n>From ")
        out += FROM_LINE + data
        if not data.endswith(b"\n"):
            out += b"\n"
        out += b"\n"
    return bytes(out)


def named_attachments(noise=os.urandom):
    """A message whose attachments' names arrive in the forms Japanese mail sends them, raw
    bytes and damage included, and for each: (name, content type, bytes, repaired)."""
    def pct(data):
        return "".join(chr(b) if chr(b).isalnum() or chr(b) in ".-_" else "%%%02X" % b
                       for b in data)
    def continued(name, cut):
        data = jis(name)
        return (b"Content-Disposition: attachment;\n filename*0*=iso-2022-jp''" +
                pct(data[:cut]).encode() + b";\n filename*1*=" + pct(data[cut:]).encode())
    rows = [
        # RFC 2231 in ISO-2022-JP, continued after the run: valid, kept.
        ("見積書.xlsx", "application/vnd.ms-excel", continued("見積書.xlsx", 12), False),
        # Continued inside the run, which readers that decode each piece on its own lose.
        ("請求書.xlsx", "application/vnd.ms-excel", continued("請求書.xlsx", 7), True),
        # RFC 2047 words in quotes, as many Japanese clients write them.
        ("会議の資料.pdf", "application/pdf",
         b'Content-Disposition: attachment; filename="' +
         b_word(jis("会議の資料.pdf")).encode() + b'"', True),
        # Raw JIS whose ESC became '?', in Content-Type's name only.
        ("議事録.txt", "application/octet-stream",
         b'Content-Disposition: attachment', True),
        # Raw Shift-JIS with a backslash as second byte, in both parameters.
        ("表示ソフト.zip", "application/zip",
         b'Content-Disposition: attachment; filename="' + "表示ソフト.zip".encode("cp932") +
         b'"', True),
        ("plain.bin", "application/octet-stream",
         b'Content-Disposition: attachment; filename="plain.bin"', False),
    ]
    boundary = b"=_names"
    out = [b"Subject: names", b"MIME-Version: 1.0",
           b'Content-Type: multipart/mixed; boundary="' + boundary + b'"', b"",
           b"--" + boundary, b'Content-Type: text/plain; charset="iso-2022-jp"', b"",
           jis(body_text())]
    table = []
    for k, (name, ctype, disposition, repaired) in enumerate(rows):
        data = noise(100 + k)
        if name == "議事録.txt":
            type_name = b'; name="' + jis(name).replace(b"\x1b", b"?") + b'"'
        elif name == "表示ソフト.zip":
            type_name = b'; name="' + name.encode("cp932") + b'"'
        else:
            type_name = b""
        out += [b"--" + boundary, ctype.encode() + type_name, disposition,
                b"Content-Transfer-Encoding: base64", b"",
                base64.encodebytes(data).rstrip(b"\n")]
        out[-5] = b"Content-Type: " + out[-5]
        table.append((name, ctype, data, repaired))
    out += [b"--" + boundary + b"--", b""]
    return b"\n".join(out), table


def truncated_case(noise=os.urandom):
    """A multipart message cut inside its attachment, without its closing boundary, as the
    last message of an archive that was cut off."""
    text = body_text(2)
    m = MIMEMultipart("mixed", boundary="=_part_boundary_4")
    m["Subject"] = Header(SUBJECT, "iso-2022-jp")
    m.attach(MIMEText(text, "plain", "iso-2022-jp"))
    m.attach(MIMEApplication(noise(4000), Name="cut.bin"))
    data = as_bytes(m)
    return Case("truncated last message", data[: len(data) * 2 // 3], [text], SUBJECT)
