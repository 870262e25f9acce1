#!/usr/bin/env python3
"""The installation: `cmake --install` into a temporary prefix, then what a desktop, the
manual and a user who starts the program from the menu find there.

    install_test.py <build dir> <source dir> [unittest arguments, e.g. a test class]

Each test class installs into a prefix of its own. The validators are Debian's:
desktop-file-validate (desktop-file-utils), appstreamcli (appstream), man and groff.
"""
import os
import re
import shlex
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import xml.etree.ElementTree as ET
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from tools import TIMEOUT, Display, LoggedPrograms, need, run  # noqa: E402  (tests/common/tools.py)

BUILD = os.path.abspath(sys.argv[1])
SOURCE = os.path.abspath(sys.argv[2])

MAIN_TITLE = "Mavelo/WIN Version 1.0"



def install(prefix):
    r = run([need("cmake"), "--install", BUILD, "--prefix", prefix])
    if r.returncode != 0:
        raise AssertionError("cmake --install failed:\n" + r.stdout.decode() + r.stderr.decode())


def project_version():
    with open(os.path.join(BUILD, "CMakeCache.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                return line.split("=", 1)[1].strip()
    raise AssertionError("no CMAKE_PROJECT_VERSION in the build's cache")


def jis(text):
    return text.encode("iso2022_jp")


def desktop_entry(path):
    """The [Desktop Entry] group as a dict of raw values; raises on a duplicate key."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f.read().splitlines():
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                group = line
                continue
            key, _, value = line.partition("=")
            if group == "[Desktop Entry]":
                if key in entry:
                    raise AssertionError(f"{key} given twice in {path}")
                entry[key] = value
    return entry


def exec_argv(value, files=()):
    """The argument vector of an Exec value, read as the Desktop Entry rules say: first the
    escapes of a string value, then quoting, where a backslash inside double quotes escapes
    the next character; %% is a literal percent sign, and %F, standing alone as an argument,
    the files to open (none, or files)."""
    unescaped, k = [], 0
    while k < len(value):
        c = value[k]
        if c == "\\" and k + 1 < len(value):
            unescaped.append({"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}.get(
                value[k + 1], "\\" + value[k + 1]))
            k += 2
        else:
            unescaped.append(c)
            k += 1
    s = "".join(unescaped)
    argv, word, quoted, have, k = [], [], False, False, 0
    while k < len(s):
        c = s[k]
        if c == "%":
            # Field codes are expanded before quoting is read, inside quotes too.
            code = s[k + 1:k + 2]
            if code == "F" and not quoted and not have and s[k + 2:k + 3] in ("", " "):
                argv.extend(files)
                k += 2
                continue
            if code != "%":
                raise AssertionError(f"field code %{code} where it may not stand: {value!r}")
            word.append("%")
            have = True
            k += 2
            continue
        if quoted:
            if c == "\\" and k + 1 < len(s):
                word.append(s[k + 1])
                k += 1
            elif c == '"':
                quoted = False
            else:
                word.append(c)
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if have or word:
                argv.append("".join(word))
            word, have = [], False
        else:
            word.append(c)
            have = True
        k += 1
    if quoted:
        raise AssertionError(f"unterminated quote in Exec: {value!r}")
    if have or word:
        argv.append("".join(word))
    return argv


def png_pixels(path):
    """Width, height and RGBA rows of an 8-bit RGBA or RGB PNG, unfiltered."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise AssertionError(f"{path} is not a PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise AssertionError(f"{path}: unexpected PNG form {header}")
    channels = 4 if colour == 6 else 3
    raw, stride = zlib.decompress(idat), width * channels
    rows, prev, at = [], bytearray(stride), 0
    for _ in range(height):
        kind, line = raw[at], bytearray(raw[at + 1:at + 1 + stride])
        at += 1 + stride
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                pred = a if pa <= pb and pa <= pc else (b if pb <= pc else c)
                line[i] = (line[i] + pred) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3
                                                                           else ())
                     for x in range(width)])
        prev = line
    return width, height, rows


class Installed(unittest.TestCase):
    """A fresh installation into a temporary prefix, shared by the tests of one class."""
    prefix_name = "prefix"

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="mavelo-install-")
        cls.prefix = os.path.join(cls.tmp, cls.prefix_name)
        install(cls.prefix)
        apps = os.path.join(cls.prefix, "share/applications")
        desktops = sorted(os.listdir(apps)) if os.path.isdir(apps) else []
        if len(desktops) != 1 or not desktops[0].endswith(".desktop"):
            raise AssertionError(f"expected one desktop entry in {apps}, found {desktops}")
        cls.app_id = desktops[0][:-len(".desktop")]
        cls.desktop = os.path.join(apps, desktops[0])

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def path(self, rel):
        return os.path.join(self.prefix, rel)


class FilesTest(Installed):
    def test_installs_exactly_the_expected_files(self):
        found = set()
        for root, _, files in os.walk(self.prefix):
            for name in files:
                found.add(os.path.relpath(os.path.join(root, name), self.prefix))
        expected = {
            "bin/mavelo", "bin/mavelo-conv", "bin/mavelo-launch", "lib/mavelo/mavelo-conv-mail",
            f"share/applications/{self.app_id}.desktop",
            f"share/metainfo/{self.app_id}.metainfo.xml",
            "share/icons/hicolor/scalable/apps/mavelo.svg",
            "share/icons/hicolor/48x48/apps/mavelo.png",
            "share/man/man1/mavelo.1", "share/man/man1/mavelo-conv.1",
            "share/mavelo/Mavelo1.prf",
            "share/mavelo/translations/mavelo_ja.qm",
        }
        self.assertEqual(found, expected)

    def test_programs_are_executable_and_the_filter_decodes(self):
        for name in ("mavelo", "mavelo-conv", "mavelo-launch"):
            self.assertTrue(os.access(self.path("bin/" + name), os.X_OK), name)
        conv = self.path("bin/mavelo-conv")
        r = run([conv, "--version"])
        self.assertEqual(r.stdout.decode().strip(), "mavelo-conv " + project_version())
        damaged = jis("件名：会議\r\n").replace(b"\x1b", b"?")
        r = run([conv, "decode", "--to", "utf8"], input=damaged)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout.decode("utf-8"), "件名：会議\r\n")

    def test_filter_runs_the_mail_program_of_its_own_prefix(self):
        # A copy of the installation elsewhere: mavelo-conv finds the mail command's program
        # from its own folder, not from a path fixed at build time.
        copy = os.path.join(tempfile.mkdtemp(dir=self.tmp), "moved")
        shutil.copytree(self.prefix, copy, symlinks=True)
        conv = os.path.join(copy, "bin/mavelo-conv")
        message = (b"Subject: test\nContent-Type: text/plain; charset=iso-2022-jp\n\n"
                   + jis("会議の件です。\n").replace(b"\x1b", b"?"))
        r = run([conv, "mail"], input=message)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("会議の件です。\n".encode(), r.stdout)
        self.assertIn(b"charset=UTF-8", r.stdout)
        r = run([conv, "mail", "--help"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(b"Usage: mavelo-conv mail "), r.stdout)
        # Without it the mail command says so, and does not take another one (the build's);
        # the filter's own commands do not need it.
        os.remove(os.path.join(copy, "lib/mavelo/mavelo-conv-mail"))
        r = run([conv, "mail"], input=message)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stdout, b"")
        self.assertIn(b"mavelo-conv: cannot run the mail command: no mavelo-conv-mail in '"
                      + copy.encode() + b"/bin/../lib/mavelo'", r.stderr)
        r = run([conv, "decode", "--to", "utf8"], input=jis("件名\n"))
        self.assertEqual((r.returncode, r.stdout), (0, "件名\n".encode()))

    def test_default_settings_file_is_the_projects(self):
        with open(self.path("share/mavelo/Mavelo1.prf"), "rb") as f:
            installed = f.read()
        with open(os.path.join(SOURCE, "resources/Mavelo1.prf"), "rb") as f:
            self.assertEqual(installed, f.read())

    def test_scalable_icon_is_the_programs_svg(self):
        with open(self.path("share/icons/hicolor/scalable/apps/mavelo.svg"), "rb") as f:
            installed = f.read()
        with open(os.path.join(SOURCE, "resources/mavelo.svg"), "rb") as f:
            self.assertEqual(installed, f.read())
        ET.fromstring(installed)  # well-formed

    def test_48px_icon_is_the_svg_drawn_at_48px(self):
        width, height, rows = png_pixels(self.path("share/icons/hicolor/48x48/apps/mavelo.png"))
        self.assertEqual((width, height), (48, 48))
        # The corners lie outside the envelope: transparent.
        for x, y in ((0, 0), (47, 0), (0, 47), (47, 47)):
            self.assertEqual(rows[y][x][3], 0, (x, y))
        # The red disc (#c0392b, centre 35,31) left of its white letter, and the envelope's
        # paper (#f4f1e8) left of the fold.
        r, g, b, a = rows[31][29]
        self.assertEqual(a, 255)
        self.assertTrue(abs(r - 0xC0) < 12 and abs(g - 0x39) < 12 and abs(b - 0x2B) < 12,
                        rows[31][29])
        r, g, b, a = rows[30][10]
        self.assertTrue(abs(r - 0xF4) < 12 and abs(g - 0xF1) < 12 and abs(b - 0xE8) < 12 and
                        a == 255, rows[30][10])


class DesktopEntryTest(Installed):
    def test_validator_accepts_the_entry_without_a_remark(self):
        r = run([need("desktop-file-validate"), self.desktop])
        output = (r.stdout + r.stderr).decode()
        self.assertEqual(r.returncode, 0, output)
        self.assertEqual(output, "")

    def test_entry_shows_mavelo_with_its_icon_in_the_utility_menu(self):
        e = desktop_entry(self.desktop)
        self.assertEqual(e.get("Type"), "Application")
        self.assertEqual(e.get("Name"), "Mavelo")
        self.assertTrue(e.get("Comment"), "no Comment")
        self.assertEqual(e.get("Terminal"), "false")
        self.assertEqual(e.get("Icon"), "mavelo")
        categories = e.get("Categories", "")
        self.assertTrue(categories.endswith(";"), categories)
        self.assertEqual(categories.split(";")[:-1], ["Utility", "TextTools"])
        # A theme lookup of the icon name finds both sizes.
        for rel in ("scalable/apps/mavelo.svg", "48x48/apps/mavelo.png"):
            self.assertTrue(os.path.isfile(self.path("share/icons/hicolor/" + rel)), rel)

    def test_exec_runs_the_installed_launcher_with_the_files_to_open(self):
        exec_value = desktop_entry(self.desktop)["Exec"]
        argv = exec_argv(exec_value)
        self.assertEqual(argv, [self.path("bin/mavelo-launch")])
        self.assertTrue(os.access(argv[0], os.X_OK))
        self.assertEqual(exec_argv(exec_value, ["/m/a b.txt", "/m/c"]),
                         [self.path("bin/mavelo-launch"), "/m/a b.txt", "/m/c"])
        self.assertEqual(desktop_entry(self.desktop)["MimeType"], "text/plain;message/rfc822;")

    def test_entry_speaks_japanese_too(self):
        e = desktop_entry(self.desktop)
        for key in ("Name", "GenericName", "Comment", "Keywords"):
            self.assertIn(f"{key}[ja]", e, key)
        self.assertRegex(e["Comment[ja]"], "[\u3040-\u30ff\u4e00-\u9fff]")
        english, japanese = e["Keywords"].split(";"), e["Keywords[ja]"].split(";")
        self.assertTrue({"Japanese", "mail"} <= set(english), english)
        self.assertTrue({"日本語", "メール"} <= set(japanese), japanese)


class MetainfoTest(Installed):
    def test_appstream_validator_accepts_the_file_without_a_remark(self):
        metainfo = self.path(f"share/metainfo/{self.app_id}.metainfo.xml")
        r = run([need("appstreamcli"), "validate", "--no-net", "--strict", "--pedantic",
                 metainfo])
        output = (r.stdout + r.stderr).decode()
        self.assertEqual(r.returncode, 0, output)
        self.assertNotRegex(output, r"(?m)^[EWIP]: ", output)

    def test_appstream_validator_accepts_the_installed_tree(self):
        # Checks, among others, that the launchable's desktop entry is installed beside it.
        r = run([need("appstreamcli"), "validate-tree", "--no-net", "--strict", "--pedantic",
                 self.prefix])
        self.assertEqual(r.returncode, 0, (r.stdout + r.stderr).decode())
        self.assertNotRegex(r.stdout.decode(), r"(?m)^\s*[EWIP]: ")
        # It reads this component: without the desktop entry the same tree fails, by name.
        copy = os.path.join(tempfile.mkdtemp(dir=self.tmp), "tree")
        shutil.copytree(self.prefix, copy, symlinks=True)
        os.remove(os.path.join(copy, "share/applications", os.path.basename(self.desktop)))
        r = run([need("appstreamcli"), "validate-tree", "--no-net", copy])
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(f"{self.app_id}:~: desktop-file-not-found", r.stdout.decode())

    def test_component_names_what_is_installed(self):
        root = ET.parse(self.path(f"share/metainfo/{self.app_id}.metainfo.xml")).getroot()
        self.assertEqual(root.get("type"), "desktop-application")
        self.assertEqual(root.findtext("id"), self.app_id)
        self.assertEqual(root.findtext("name"), "Mavelo")
        launchable = root.find("launchable")
        self.assertEqual(launchable.get("type"), "desktop-id")
        self.assertEqual(launchable.text, os.path.basename(self.desktop))
        self.assertEqual(root.findtext("summary"), desktop_entry(self.desktop)["Comment"])
        self.assertEqual(root.findtext("icon"), desktop_entry(self.desktop)["Icon"])
        binaries = [b.text for b in root.findall("provides/binary")]
        self.assertEqual(sorted(binaries), ["mavelo", "mavelo-conv"])
        for b in binaries:
            self.assertTrue(os.access(self.path("bin/" + b), os.X_OK), b)
        self.assertTrue(root.findtext("metadata_license"))
        self.assertEqual(root.findtext("developer_name"), "The Mavelo project")
        # The licence is LICENSE's; the release is this version.
        self.assertEqual(root.findtext("project_license"), "MIT")
        with open(os.path.join(SOURCE, "LICENSE"), encoding="utf-8") as f:
            self.assertTrue(f.readline().startswith("MIT License"))
        releases = root.findall("releases/release")
        self.assertEqual([r.get("version") for r in releases], [project_version()])
        self.assertRegex(releases[0].get("date"), r"^\d{4}-\d{2}-\d{2}$")
        self.assertEqual(sorted(m.text for m in root.findall("provides/mediatype")),
                         sorted(desktop_entry(self.desktop)["MimeType"].split(";")[:-1]))

    def test_component_speaks_japanese_too(self):
        root = ET.parse(self.path(f"share/metainfo/{self.app_id}.metainfo.xml")).getroot()
        lang = "{http://www.w3.org/XML/1998/namespace}lang"
        for tag in ("name", "summary"):
            self.assertTrue([e for e in root.findall(tag) if e.get(lang) == "ja"], tag)
        summary_ja = [e.text for e in root.findall("summary") if e.get(lang) == "ja"][0]
        self.assertEqual(summary_ja, desktop_entry(self.desktop)["Comment[ja]"])
        # Every paragraph and list item of the description has its Japanese beside it.
        desc = root.find("description")
        for tag in ("p", "ul/li"):
            english = [e for e in desc.findall(tag) if e.get(lang) is None]
            japanese = [e for e in desc.findall(tag) if e.get(lang) == "ja"]
            self.assertEqual(len(japanese), len(english), tag)
            for e in japanese:
                self.assertRegex(e.text, "[\u3040-\u30ff]", tag)


def render(page, width):
    env = dict(os.environ, MANWIDTH=str(width), LC_ALL="C.UTF-8")
    return run([need("man"), "--warnings", "-l", page], env=env)


def sections(text):
    """The rendered page's sections: heading -> its lines."""
    out, name = {}, None
    for line in text.splitlines():
        if line and not line[0].isspace() and line.upper() == line:
            name = line.strip()
            out[name] = []
        elif name:
            out[name].append(line)
    return out


def words(lines):
    """A section's text as one string of words."""
    return " ".join(" ".join(lines).split())


class ManualPagesTest(Installed):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.conv = cls.path(cls, "bin/mavelo-conv")
        # Rendered as a terminal shows them, and once more on lines so long that no paragraph
        # is broken or hyphenated, for reading their content.
        cls.page, cls.text = {}, {}
        for name in ("mavelo", "mavelo-conv"):
            page = cls.path(cls, f"share/man/man1/{name}.1")
            r = render(page, 80)
            cls.page[name] = (r.returncode, r.stdout.decode("utf-8"), r.stderr.decode())
            cls.text[name] = render(page, 1000).stdout.decode("utf-8")

    def test_pages_render_without_warnings(self):
        for name, (status, text, errors) in self.page.items():
            self.assertEqual(status, 0, name)
            self.assertEqual(errors, "", name)
            self.assertIn("NAME", text, name)
            page = self.path(f"share/man/man1/{name}.1")
            r = run([need("groff"), "-man", "-ww", "-z", "-Tutf8", page])
            self.assertEqual((r.returncode, r.stderr.decode()), (0, ""), name)
            # The whatis line that mandb indexes.
            r = run([need("lexgrog"), page])
            self.assertEqual(r.returncode, 0, name)
            self.assertRegex(r.stdout.decode(), f'"{re.escape(name)} - [a-z].+"')

    def test_pages_carry_the_programs_version(self):
        version = project_version()
        for name, (_, text, _) in self.page.items():
            last = text.rstrip().splitlines()[-1]
            self.assertTrue(last.startswith("Mavelo " + version), (name, last))

    def test_filter_page_covers_every_command_and_option_of_the_usage(self):
        usage = run([self.conv, "--help"]).stdout.decode()
        options = set(re.findall(r"--[a-z][a-z-]*", usage))
        commands = set(re.findall(r"^  mavelo-conv ([a-z]+)", usage, re.M))
        self.assertGreaterEqual(len(options), 7)
        self.assertEqual(commands, {"decode", "encode", "detect", "mail"})
        s = sections(self.text["mavelo-conv"])
        synopsis = words(s["SYNOPSIS"])
        described = words(s["OPTIONS"])
        for opt in options:
            self.assertIn(opt, synopsis + " " + described, opt)
            self.assertRegex(described, re.escape(opt) + r"\b", opt)
        command_section = "\n".join(s["COMMANDS"])
        for c in commands:
            self.assertIn(f"mavelo-conv {c}", synopsis, c)
            self.assertRegex(command_section, rf"(?m)^ {{7}}{c}\b", c)

    def test_filter_page_lists_the_report_lines_the_filter_writes(self):
        intact = jis("会議の日程\r\n")
        lines = set()
        for text in (intact, intact.replace(b"\x1b", b"?"), b"plain ASCII\r\n"):
            r = run([self.conv, "detect"], input=text)
            lines.add(r.stdout.decode().strip())
        self.assertEqual(len(lines), 3, lines)
        report = words(sections(self.text["mavelo-conv"])["REPORT LINES"])
        for line in lines:
            # The changed-to line ends in the prefix found; the page names it PREFIX.
            self.assertIn(line.rstrip("?").rstrip(), report, line)

    def test_filter_page_lists_the_exit_statuses_the_filter_gives(self):
        observed = set()
        for cmd, text in ((["detect"], jis("会議\r\n")), (["detect"], b"no kanji\r\n"),
                          (["decode", "--bogus"], b""), (["decode"], b"a\0b")):
            observed.add(run([self.conv] + cmd, input=text).returncode)
        self.assertEqual(len(observed), 3, observed)
        listed = {int(m) for m in re.findall(r"^ {7}(\d+) ", "\n".join(
            sections(self.text["mavelo-conv"])["EXIT STATUS"]), re.M)}
        self.assertEqual(listed, observed)

    def test_filter_page_examples_run(self):
        text = self.text["mavelo-conv"]
        examples = [line.strip() for line in "\n".join(sections(text)["EXAMPLES"]).splitlines()
                    if line.strip().startswith("mavelo-conv ")]
        self.assertGreaterEqual(len(examples), 5, examples)
        work = tempfile.mkdtemp(dir=self.tmp)
        mail = jis("件名：会議\r\n日程の件です。\r\n")
        files = {
            "broken-mail.txt": mail.replace(b"\x1b", b"?"),
            "mail.txt": mail.replace(b"\x1b", b""),
            "reply.txt": "了解しました。\n".encode("utf-8"),
            "old.mbox": b"From a@example.jp Sat Jan  1 00:00:00 2000\nSubject: "
                        + jis("会議") + b"\nContent-Type: text/plain; charset=iso-2022-jp\n\n"
                        + mail.replace(b"\x1b", b"?") + b"\n",
        }
        for name, data in files.items():
            with open(os.path.join(work, name), "wb") as f:
                f.write(data)
        env = dict(os.environ, PATH=self.path("bin") + os.pathsep + os.environ["PATH"])
        for example in examples:
            named = {w for w in shlex.split(example) if w.endswith(".txt")}
            self.assertTrue(named <= set(files), (example, named))
            r = run(["sh", "-c", example], cwd=work, env=env)
            self.assertEqual(r.returncode, 0, (example, r.stderr.decode()))
        with open(os.path.join(work, "reply.jis"), "rb") as f:
            # Two-byte runs end in ESC ( J.
            self.assertEqual(f.read(), jis("了解しました。\n").replace(b"\x1b(B", b"\x1b(J"))
        with open(os.path.join(work, "mail.sjis"), "rb") as f:
            self.assertEqual(f.read(), "件名：会議\r\n日程の件です。\r\n".encode("cp932"))
        with open(os.path.join(work, "repaired.mbox"), "rb") as f:
            self.assertIn("件名：会議\r\n日程の件です。\r\n".encode("utf-8"), f.read())

    def test_filter_page_names_the_installed_mail_program(self):
        files = words(sections(self.text["mavelo-conv"])["FILES"])
        program = self.path("lib/mavelo/mavelo-conv-mail")
        self.assertIn(program, files)
        self.assertTrue(os.access(program, os.X_OK))

    def test_window_page_names_the_installed_default_settings_file(self):
        files = words(sections(self.text["mavelo"])["FILES"])
        default = self.path("share/mavelo/Mavelo1.prf")
        self.assertIn(default, files)
        self.assertTrue(os.path.isfile(default))
        self.assertIn("mavelo-launch", files)


class LauncherBase(Installed):
    def launch(self, env, cwd="/", args=()):
        argv = exec_argv(desktop_entry(self.desktop)["Exec"]) + list(args)
        return run(argv, env=env, cwd=cwd)

    def env(self, **values):
        """The test's environment with HOME and XDG_DATA_HOME as given (None: unset), and the
        program's own settings in that home's .config, never the user's."""
        base = {k: v for k, v in os.environ.items()
                if k not in ("HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME")}
        base.update({k: v for k, v in values.items() if v is not None})
        if "HOME" in base and "XDG_CONFIG_HOME" not in values:
            base["XDG_CONFIG_HOME"] = os.path.join(base["HOME"], ".config")
        return base


class LauncherTest(LauncherBase):
    """The launcher with mavelo replaced by a stub that records where and how it ran; the
    prefix holds characters that the launcher and the Exec line must quote."""
    prefix_name = "pre fix'$x%y\"z"

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.record = os.path.join(cls.tmp, "record")
        stub = cls.path(cls, "bin/mavelo")
        with open(stub, "w", encoding="utf-8") as f:
            f.write("#!/bin/sh\n"
                    f"rec={shlex.quote(cls.record)}\n"
                    'pwd -P >"$rec"\n'
                    'printf "%s\\n" "$#" "$@" >>"$rec"\n'
                    'if [ -w Mavelo1.prf ]; then echo writable >>"$rec"; fi\n'
                    'cat Mavelo1.prf >>"$rec"\n'
                    'exit "${STUB_STATUS:-0}"\n')
        os.chmod(stub, 0o755)
        with open(cls.path(cls, "share/mavelo/Mavelo1.prf"), "rb") as f:
            cls.default = f.read()

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.tmp, prefix="home-")
        if os.path.exists(self.record):
            os.remove(self.record)

    def recorded(self):
        """(folder, args, writable, settings bytes) as the stub saw them."""
        with open(self.record, "rb") as f:
            data = f.read()
        lines = data.split(b"\n")
        folder, n = lines[0].decode(), int(lines[1])
        args = [a.decode() for a in lines[2:2 + n]]
        rest = b"\n".join(lines[2 + n:])
        writable = rest.startswith(b"writable\n")
        if writable:
            rest = rest[len(b"writable\n"):]
        return folder, args, writable, rest

    def test_first_start_creates_the_folder_with_the_default_settings(self):
        data_home = os.path.join(self.home, "xdg", "data")  # none of it exists yet
        r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=data_home), args=["a b", "c"])
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        folder = os.path.join(data_home, "mavelo")
        # Started in "/", the files named are "/a b" and "/c" to the program.
        self.assertEqual(self.recorded(), (os.path.realpath(folder), ["/a b", "/c"], True,
                                           self.default))
        self.assertEqual(sorted(os.listdir(folder)), ["Mavelo1.prf"])

    def test_files_named_are_passed_as_absolute_paths_and_options_unchanged(self):
        cwd = tempfile.mkdtemp(dir=self.tmp)
        data_home = os.path.join(self.home, "data")
        args = ["mail.txt", "sub/dir/x y", "/abs/z", "--version", "--", "-odd"]
        r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=data_home), cwd=cwd, args=args)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(self.recorded()[1],
                         [cwd + "/mail.txt", cwd + "/sub/dir/x y", "/abs/z", "--version", "--",
                          cwd + "/-odd"])

    def test_existing_settings_are_kept(self):
        data_home = os.path.join(self.home, "data")
        os.makedirs(os.path.join(data_home, "mavelo"))
        own = bytes(range(110))
        with open(os.path.join(data_home, "mavelo", "Mavelo1.prf"), "wb") as f:
            f.write(own)
        r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=data_home))
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(self.recorded()[3], own)
        with open(os.path.join(data_home, "mavelo", "Mavelo1.prf"), "rb") as f:
            self.assertEqual(f.read(), own)

    def test_without_a_usable_xdg_data_home_the_folder_is_under_home(self):
        expected = os.path.realpath(os.path.join(self.home, ".local/share/mavelo"))
        cwd = tempfile.mkdtemp(dir=self.tmp)
        for value in (None, "", "relative/data"):
            shutil.rmtree(os.path.join(self.home, ".local"), ignore_errors=True)
            r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=value), cwd=cwd)
            self.assertEqual(r.returncode, 0, (value, r.stderr.decode()))
            self.assertEqual(self.recorded()[0], expected, value)
            self.assertEqual(self.recorded()[3], self.default, value)
            self.assertEqual(os.listdir(cwd), [], value)

    def test_copy_of_a_read_only_default_is_writable(self):
        default = self.path("share/mavelo/Mavelo1.prf")
        os.chmod(default, 0o444)
        try:
            data_home = os.path.join(self.home, "data")
            r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=data_home))
        finally:
            os.chmod(default, 0o644)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        mode = os.stat(os.path.join(data_home, "mavelo", "Mavelo1.prf")).st_mode
        self.assertTrue(mode & stat.S_IWUSR)
        self.assertTrue(self.recorded()[2])

    def test_programs_exit_status_is_the_launchers(self):
        r = self.launch(self.env(HOME=self.home, STUB_STATUS="7"))
        self.assertEqual(r.returncode, 7)

    def test_folder_that_cannot_be_made_stops_before_the_program(self):
        blocker = os.path.join(self.home, "a-file")
        with open(blocker, "w", encoding="utf-8") as f:
            f.write("x")
        r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=blocker))
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"mavelo-launch:", r.stderr)
        self.assertFalse(os.path.exists(self.record))

    def test_missing_default_file_stops_before_the_program_and_leaves_no_file(self):
        default = self.path("share/mavelo/Mavelo1.prf")
        os.rename(default, default + ".away")
        try:
            data_home = os.path.join(self.home, "data")
            r = self.launch(self.env(HOME=self.home, XDG_DATA_HOME=data_home))
        finally:
            os.rename(default + ".away", default)
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"mavelo-launch:", r.stderr)
        self.assertFalse(os.path.exists(self.record))
        self.assertEqual(os.listdir(os.path.join(data_home, "mavelo")), [])

    def test_without_home_or_xdg_data_home_it_says_so(self):
        r = self.launch(self.env())
        self.assertNotEqual(r.returncode, 0)
        self.assertIn(b"HOME", r.stderr)
        self.assertFalse(os.path.exists(self.record))


class LauncherWindowTest(LoggedPrograms, LauncherBase):
    """The real program started by the launcher on a virtual display, installed under a
    prefix of its own name."""
    prefix_name = "other prefix"

    def xdo(self, *args, check=True):
        r = run([need("xdotool")] + list(args), env=self.xenv)
        if check and r.returncode != 0:
            raise AssertionError(f"xdotool {args}: {r.stderr.decode()}")
        return r.stdout.decode().split()

    def wait_window(self, title, proc):
        """The id of the visible window with this title, once it shows."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ids = self.xdo("search", "--onlyvisible", "--name", f"^{re.escape(title)}$",
                           check=False)
            if ids:
                return ids[0]
            if proc.poll() is not None:
                raise AssertionError(f"the program ended ({proc.returncode}) before {title!r};"
                                     f" its output:\n{self.output()}")
            time.sleep(0.1)
        raise AssertionError(f"no window {title!r} appeared")

    def wait_popup(self):
        """Waits for an open menu: a second visible window of the program (a menu's popup
        may carry no WM_NAME, but it has the program's WM_CLASS)."""
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            ids = self.xdo("search", "--onlyvisible", "--classname", "^mavelo$", check=False)
            if len(ids) >= 2:
                return
            time.sleep(0.1)
        raise AssertionError("the menu did not open")

    def visible_titles(self):
        titles = []
        for wid in self.xdo("search", "--onlyvisible", "--name", ".", check=False):
            r = run([need("xdotool"), "getwindowname", wid], env=self.xenv)
            titles.append(r.stdout.decode().strip())
        return titles


    def test_program_starts_in_the_users_folder_and_reads_its_settings(self):
        with Display() as display:
            # The program's own settings go to a home of the test's, never the user's.
            own_home = tempfile.mkdtemp(dir=self.tmp)
            self.xenv = dict(os.environ, DISPLAY=display.name, HOME=own_home,
                             XDG_CONFIG_HOME=os.path.join(own_home, ".config"))
            self.xenv.pop("QT_QPA_PLATFORM", None)

            # Started in a folder without the settings file, the program warns before its
            # window shows: the check below can tell the two apart.
            empty = tempfile.mkdtemp(dir=self.tmp)
            proc = self.start([self.path("bin/mavelo")], self.xenv, empty)
            try:
                self.wait_window("WARNING", proc)
                self.assertNotIn(MAIN_TITLE, self.visible_titles())
            finally:
                self.stop(proc)

            # Under a Japanese locale the installed program finds its translations: the same
            # warning comes up in Japanese.
            ja = dict(self.xenv, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8", LANGUAGE="ja")
            proc = self.start([self.path("bin/mavelo")], ja, empty)
            try:
                self.wait_window("警告", proc)
            finally:
                self.stop(proc)

            home = tempfile.mkdtemp(dir=self.tmp)
            data_home = os.path.join(home, "data")
            env = self.env(HOME=home, XDG_DATA_HOME=data_home, DISPLAY=display.name)
            env.pop("QT_QPA_PLATFORM", None)
            argv = exec_argv(desktop_entry(self.desktop)["Exec"])
            proc = self.start(argv, env, "/")
            try:
                wid = self.wait_window(MAIN_TITLE, proc)
                self.assertNotIn("WARNING", self.visible_titles())
                # The window class the desktop entry announces is the window's.
                r = run([need("xprop"), "-id", wid, "WM_CLASS"], env=self.xenv)
                classes = re.findall(r'"([^"]*)"', r.stdout.decode())
                self.assertIn(desktop_entry(self.desktop)["StartupWMClass"], classes)
                # File > Exit: the settings are written back in the user's folder.
                prefs = os.path.join(data_home, "mavelo", "Mavelo1.prf")
                os.utime(prefs, (0, 0))
                self.xdo("windowfocus", "--sync", wid)
                self.xdo("key", "--clearmodifiers", "alt+f")
                self.wait_popup()
                self.xdo("key", "e")
                proc.wait(timeout=TIMEOUT)
                self.assertEqual(proc.returncode, 0, self.output())
            finally:
                self.stop(proc)
            self.assertNotEqual(os.stat(prefs).st_mtime, 0, "the settings were not written")
            with open(prefs, "rb") as f, open(self.path("share/mavelo/Mavelo1.prf"), "rb") as d:
                self.assertEqual(f.read(), d.read())


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=2)
