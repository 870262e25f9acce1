#!/usr/bin/env python3
"""Fails when a layer of the source tree includes a layer above it.

Each layer may include its own headers and those of the layers listed for it; an include
of any other layer's header is an arrow that runs the wrong way. An include without a folder
names a header beside the file, of its own layer.

    include_layers.py [ROOT]      check the tree at ROOT (default: this file's tree)
    include_layers.py --self-test check that a tree with a wrong arrow fails and one without passes
"""
import os
import re
import sys
import tempfile

# What each layer may include, beside itself.
ALLOWED = {
    "engine": set(),
    "files": set(),
    "codec": {"engine"},
    "platform": {"codec"},
    "mail": {"engine", "codec", "files"},
    "resources": {"platform"},
    "app": {"engine", "codec", "platform", "mail", "resources", "files"},
    "cli": {"engine", "codec", "mail", "files"},
}

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = (".c", ".cc", ".cpp", ".h", ".hpp")


def layer_of(name):
    """The layer a header belongs to; None for one beside its includer or from outside the tree."""
    top = name.split("/", 1)[0]
    return top if "/" in name and top in ALLOWED else None


def wrong_arrows(root):
    """Every include of a layer that its includer may not include, as text lines."""
    found = []
    for layer, allowed in sorted(ALLOWED.items()):
        top = os.path.join(root, layer)
        for folder, _, files in os.walk(top):
            for f in sorted(files):
                if not f.endswith(SOURCES):
                    continue
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8", errors="replace") as src:
                    for number, line in enumerate(src, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = layer_of(m.group(1))
                        if target and target != layer and target not in allowed:
                            rel = os.path.relpath(path, root)
                            found.append(f"{rel}:{number}: {layer} includes {target}: {m.group(1)}")
    return found


def check(root):
    found = wrong_arrows(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layers' order", file=sys.stderr)
        return 1
    return 0


def self_test():
    def tree(files):
        d = tempfile.TemporaryDirectory()
        for rel, text in files.items():
            path = os.path.join(d.name, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return d

    sound = {
        "engine/a.h": '#include <cstdint>\n#include "b.h"\n',
        "engine/b.h": "",
        "codec/c.cpp": '#include "engine/a.h"\n',
        "platform/p.cpp": '#include "codec/c.h"\n#include <QString>\n',
        "resources/r.cpp": '#include "platform/p.h"\n',
        "app/m.cpp": '#include "resources/r.h"\n#include "mail/s.h"\n',
    }
    wrong = [
        ("engine/a.cpp", '#include "codec/c.h"\n'),
        ("codec/c.cpp", '#include "platform/p.h"\n'),
        ("platform/p.cpp", '#  include "app/mavelo.h"\n'),
        ("mail/s.cpp", '#include <platform/p.h>\n'),
        ("resources/r.cpp", '#include "app/mavelo.h"\n'),
        ("cli/main.cpp", '#include "platform/p.h"\n'),
    ]
    failures = 0
    with tree(sound) as d:
        if wrong_arrows(d):
            print("self-test: a sound tree was refused:", wrong_arrows(d))
            failures += 1
    for rel, text in wrong:
        with tree({**sound, rel: text}) as d:
            if len(wrong_arrows(d)) != 1:
                print(f"self-test: {rel} with {text.strip()} was not found")
                failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1:] == ["--self-test"]:
        sys.exit(self_test())
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
    sys.exit(check(os.path.abspath(root)))
