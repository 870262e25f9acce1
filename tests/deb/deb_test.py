#!/usr/bin/env python3
"""The Debian packages as built by scripts/build-deb: what each depends on and holds, and the
programs run from where the packages put them.

    deb_test.py <folder with the .deb files> [unittest arguments, e.g. a test class]

The packages are unpacked with `dpkg -x` into temporary roots, and the programs are run from
there; the window finds its translations from its own folder, so it runs from any root. On a
CI machine where the test runs as root (CI set in the environment), the packages are
installed on the machine itself with apt-get, as a user installs them, and run from /usr.
The launcher names the window and the default settings file by their absolute /usr paths;
unpacked into a temporary root, it is run from a copy whose paths are moved into that root,
once the test has checked that the package holds what each names.
"""
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from email.header import Header

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
from tools import TIMEOUT, Display, LoggedPrograms, need, run  # noqa: E402  (tests/common/tools.py)

FOLDER = os.path.abspath(sys.argv[1])
MAIN_TITLE = "Mavelo/WIN Version 1.0"
SYSTEM = os.geteuid() == 0 and bool(os.environ.get("CI"))

# What the filter may depend on: the C and C++ run-times, GLib and GMime (with the "t64" names
# later Debian releases give them). Nothing of Qt, X, OpenGL or fonts.
FILTER_DEPENDS = re.compile(
    r"^(libc6|libgcc-s1|libstdc\+\+6|libglib2\.0-0(t64)?|libgmime-3\.0-0(t64)?)$")
DESKTOP_DEPENDS = re.compile(r"qt|^libx|xcb|wayland|^libgl(x|vnd|\d|$)|^lib(egl|opengl|gles)|font|^libdrm")



def deb(name):
    found = glob.glob(os.path.join(FOLDER, f"{name}_*.deb"))
    if len(found) != 1:
        raise AssertionError(f"expected one {name}_*.deb in {FOLDER} (make deb builds it), "
                             f"found {found}")
    return found[0]


def field(package, name):
    r = run([need("dpkg-deb"), "-f", deb(package), name])
    if r.returncode != 0:
        raise AssertionError(r.stderr.decode())
    return r.stdout.decode().strip()


def depends(package):
    """The package names of the Depends field, alternatives included, versions left off."""
    names = []
    for clause in field(package, "Depends").split(","):
        for alternative in clause.split("|"):
            if alternative.strip():
                names.append(alternative.split()[0].split(":")[0])
    return names


def contents(package):
    """The paths the package holds (without the leading "./"), folders left off."""
    r = run([need("dpkg-deb"), "--fsys-tarfile", deb(package)])
    listing = run(["tar", "-tvf", "-"], input=r.stdout)
    paths = []
    for line in listing.stdout.decode().splitlines():
        if line.startswith("d"):
            continue
        path = line.split(None, 5)[5].split(" -> ")[0]
        paths.append(path[2:] if path.startswith("./") else path)
    return paths


def unpack(root, *packages):
    for package in packages:
        r = run([need("dpkg"), "-x", deb(package), root])
        if r.returncode != 0:
            raise AssertionError(f"dpkg -x {package}: {r.stderr.decode()}")


def installed(package):
    r = run(["dpkg-query", "-W", "-f=${Status}", package])
    return r.returncode == 0 and "install ok installed" in r.stdout.decode()


class Roots:
    """The root the packages are in for the whole run: "/" after apt-get on a CI machine, else
    a temporary folder with both unpacked; and always a folder with the window's alone."""

    def __init__(self):
        self.tmp = tempfile.mkdtemp(prefix="mavelo-deb-test-")
        os.chmod(self.tmp, 0o755)  # man-db may read the pages as another user
        self.installed_here = []

    def prepare(self):
        if SYSTEM:
            self.root = "/"
            self.installed_here = [p for p in ("mavelo", "mavelo-conv") if not installed(p)]
            r = run([need("apt-get"), "install", "-y", "-q", "--no-install-recommends",
                     deb("mavelo"), deb("mavelo-conv")],
                    env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=600)
            if r.returncode != 0:
                raise AssertionError("apt-get install failed:\n" + r.stdout.decode()
                                     + r.stderr.decode())
        else:
            self.root = os.path.join(self.tmp, "root")
            unpack(self.root, "mavelo", "mavelo-conv")
        self.window_only = os.path.join(self.tmp, "window-only")
        unpack(self.window_only, "mavelo")

    def close(self):
        if self.installed_here:
            run([need("apt-get"), "purge", "-y", "-q"] + self.installed_here,
                env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"), timeout=600)
        shutil.rmtree(self.tmp, ignore_errors=True)


ROOTS = None


def setUpModule():
    global ROOTS
    ROOTS = Roots()
    try:
        ROOTS.prepare()
    except BaseException:
        # tearDownModule does not run when this fails.
        ROOTS.close()
        raise


def tearDownModule():
    if ROOTS:
        ROOTS.close()


def under(root, path):
    return os.path.join(root, path.lstrip("/"))


def user_env(**extra):
    """A temporary HOME and XDG folders of the test's own, nothing of the user's."""
    home = tempfile.mkdtemp(dir=ROOTS.tmp)
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("XDG_", "LC_", "QT_")) and k not in ("LANG", "LANGUAGE")}
    env.update(HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local/share"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"),
               XDG_RUNTIME_DIR=tempfile.mkdtemp(dir=ROOTS.tmp), LANG="C.UTF-8")
    env.update(extra)
    return env


class PackagesTest(unittest.TestCase):
    """What the two packages depend on and hold."""

    def test_filter_depends_on_no_qt_and_no_x(self):
        names = depends("mavelo-conv")
        self.assertEqual([n for n in names if DESKTOP_DEPENDS.search(n)], [], names)
        self.assertEqual([n for n in names if not FILTER_DEPENDS.match(n)], [], names)
        # The dependencies come from the libraries it links: GMime is among them.
        self.assertTrue(any(n.startswith("libgmime-3.0") for n in names), names)

    def test_window_depends_on_qt_its_platform_plugins_and_a_japanese_font(self):
        names = depends("mavelo")
        for name in ("libqt6widgets6", "qt6-qpa-plugins", "fonts-noto-cjk"):
            self.assertTrue(any(n == name or n == name + "t64" for n in names), (name, names))

    def test_filter_package_holds_the_filter_alone(self):
        paths = contents("mavelo-conv")
        private = re.compile(r"^usr/(libexec/|lib/([^/]+/)?mavelo/)")
        self.assertIn("usr/bin/mavelo-conv", paths)
        self.assertIn("usr/share/man/man1/mavelo-conv.1.gz", paths)
        others = [p for p in paths
                  if p not in ("usr/bin/mavelo-conv", "usr/share/man/man1/mavelo-conv.1.gz")
                  and not p.startswith("usr/share/doc/mavelo-conv/") and not private.match(p)]
        self.assertEqual(others, [])

    def test_window_package_holds_the_window_and_nothing_of_the_filter(self):
        paths = contents("mavelo")
        for path in ("usr/bin/mavelo", "usr/bin/mavelo-launch",
                     "usr/share/mavelo/translations/mavelo_ja.qm", "usr/share/mavelo/Mavelo1.prf",
                     "usr/share/applications/io.github.mavelo.mavelo.desktop",
                     "usr/share/metainfo/io.github.mavelo.mavelo.metainfo.xml",
                     "usr/share/icons/hicolor/scalable/apps/mavelo.svg",
                     "usr/share/man/man1/mavelo.1.gz"):
            self.assertIn(path, paths)
        self.assertEqual(sorted(set(paths) & set(contents("mavelo-conv"))), [])

    def test_versions_are_the_programs(self):
        version = field("mavelo", "Version")
        self.assertEqual(field("mavelo-conv", "Version"), version)
        for package, program in (("mavelo-conv", "mavelo-conv"), ("mavelo", "mavelo")):
            r = run([under(ROOTS.root, f"/usr/bin/{program}"), "--version"],
                    env=user_env(QT_QPA_PLATFORM="offscreen"))
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            self.assertEqual(r.stdout.decode(), f"{program} {version}\n")


class FilterTest(unittest.TestCase):
    """mavelo-conv as installed."""

    def conv(self, *args, data):
        return run([under(ROOTS.root, "/usr/bin/mavelo-conv")] + list(args), input=data,
                   env=user_env())

    def test_decode_repairs_a_damaged_text(self):
        text = "本文です。\n二行目は ASCII も。\n"
        damaged = text.encode("iso2022_jp").replace(b"\x1b", b"?")
        r = self.conv("decode", "--to", "utf8", "--report", data=damaged)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        self.assertEqual(r.stdout.decode("utf-8"), text)
        self.assertEqual(r.stderr, b"ESC has been changed to: ?\n")
        r = self.conv("decode", "--to", "sjis", data=damaged)
        self.assertEqual(r.stdout, text.encode("cp932"))

    def test_mail_decodes_a_message_with_gmime(self):
        subject = "日本語の件名"
        body = "本文です。\n二行目\n"
        message = ("From: a@example.org\nTo: b@example.org\n"
                   f"Subject: {Header(subject, 'iso-2022-jp').encode()}\nMIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=ISO-2022-JP\n"
                   "Content-Transfer-Encoding: 7bit\n\n").encode("ascii")
        message += body.encode("iso2022_jp").replace(b"\x1b", b"?")
        r = self.conv("mail", "--to", "utf8", "--text", data=message)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        out = r.stdout.decode("utf-8")
        self.assertIn(f"Subject: {subject}\n", out)
        self.assertTrue(out.endswith("\n\n" + body), out)

    def test_man_shows_the_page(self):
        for name, heading in (("mavelo-conv", "mavelo-conv - decode"),
                              ("mavelo", "mavelo - decode"),
                              ("mavelo-launch", "mavelo - decode")):
            cmd = [need("man")]
            if not SYSTEM:
                cmd += ["-M", under(ROOTS.root, "/usr/share/man")]
            r = run(cmd + [name], env=user_env(MANPAGER="cat", PAGER="cat", MANWIDTH="80"))
            self.assertEqual(r.returncode, 0, (name, r.stderr.decode()))
            self.assertIn(heading, r.stdout.decode(), name)


def desktop_exec(path):
    """The Exec value of the desktop entry as an argument vector, started with no files. The
    packaged entry's program is a plain /usr path, so a value with quoting is refused rather
    than read."""
    with open(path, encoding="utf-8") as f:
        values = [line.split("=", 1)[1] for line in f.read().splitlines()
                  if line.startswith("Exec=")]
    if len(values) != 1 or re.search(r'["\\`$]', values[0]):
        raise AssertionError(f"unexpected Exec in {path}: {values}")
    return [word for word in values[0].split() if word not in ("%f", "%F", "%u", "%U")]


class WindowTest(LoggedPrograms, unittest.TestCase):
    """mavelo, its launcher, desktop entry and metainfo as installed."""


    def wait_window(self, display, title, proc):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            r = run([need("xdotool"), "search", "--onlyvisible", "--name",
                     f"^{re.escape(title)}$"], env=dict(os.environ, DISPLAY=display.name))
            if r.stdout.split():
                return
            if proc.poll() is not None:
                raise AssertionError(f"the program ended ({proc.returncode}) before {title!r}"
                                     f" showed; its output:\n{self.output()}")
            time.sleep(0.1)
        raise AssertionError(f"no window {title!r} appeared; output:\n{self.output()}")

    def test_window_alone_finds_its_translations(self):
        # Unpacked without the filter's package, started in a folder without the settings
        # file under a Japanese locale: the warning comes up in Japanese, read from the
        # translations under /usr/share of that root.
        with Display() as display:
            env = user_env(DISPLAY=display.name, LANG="ja_JP.UTF-8", LC_ALL="ja_JP.UTF-8",
                           LANGUAGE="ja")
            proc = self.start([under(ROOTS.window_only, "/usr/bin/mavelo")], env,
                              tempfile.mkdtemp(dir=ROOTS.tmp))
            try:
                self.wait_window(display, "警告", proc)
            finally:
                self.stop(proc)

    def launcher(self, program):
        """The program of the desktop entry, run from where the packages are."""
        if ROOTS.root == "/":
            return program
        with open(under(ROOTS.root, program), encoding="utf-8") as f:
            script = f.read()
        named = {}

        def into_root(m):
            named[m.group(1)] = m.group(2)
            self.assertTrue(os.path.isfile(under(ROOTS.root, m.group(2))), m.group(0))
            return f"{m.group(1)}='{under(ROOTS.root, m.group(2))}'"

        script = re.sub(r"^(\w+)='(/[^']*)'$", into_root, script, flags=re.M)
        self.assertEqual(sorted(named), ["default_prefs", "mavelo"])
        copy = os.path.join(ROOTS.tmp, "mavelo-launch")
        with open(copy, "w", encoding="utf-8") as f:
            f.write(script)
        os.chmod(copy, 0o755)
        return copy

    def test_desktop_entry_starts_the_window_in_the_users_folder(self):
        entry = under(ROOTS.root, "/usr/share/applications/io.github.mavelo.mavelo.desktop")
        r = run([need("desktop-file-validate"), entry])
        self.assertEqual((r.returncode, r.stdout + r.stderr), (0, b""))
        argv = desktop_exec(entry)
        self.assertIn(argv[0].lstrip("/"), contents("mavelo"))
        argv[0] = self.launcher(argv[0])
        with Display() as display:
            env = user_env(DISPLAY=display.name)
            proc = self.start(argv, env, "/")
            try:
                self.wait_window(display, MAIN_TITLE, proc)
            finally:
                self.stop(proc)
        prefs = os.path.join(env["XDG_DATA_HOME"], "mavelo", "Mavelo1.prf")
        with open(prefs, "rb") as f, \
                open(under(ROOTS.root, "/usr/share/mavelo/Mavelo1.prf"), "rb") as d:
            self.assertEqual(f.read(), d.read())

    def test_metainfo_validates_as_installed(self):
        metainfo = under(ROOTS.root, "/usr/share/metainfo/io.github.mavelo.mavelo.metainfo.xml")
        r = run([need("appstreamcli"), "validate", "--pedantic", "--no-net", metainfo])
        out = r.stdout.decode() + r.stderr.decode()
        self.assertEqual(r.returncode, 0, out)
        self.assertEqual(re.findall(r"^[EWIP]: .*", out, re.M), [], out)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
