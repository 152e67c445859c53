#!/usr/bin/env python3
"""Checks two rules of the source tree that the compiler cannot see.

Layers point down: each library folder includes only the folders below it
(platform < core, std < acq < automation < server; the modules reach the
library through the module interface only). A new include against these
rules fails here, naming the file, the line and the rule.

Result codes by name: the automation server's result codes and message
identifiers (0x8004xxxx) are written once, in core/include/vexcore/
result_codes.h; code in core/, automation/ and server/ uses their names.

Usage: check_tree.py SOURCE_ROOT | --self-test
"""
import pathlib
import re
import sys

# Folder -> the include prefixes its files may use (besides system headers).
ALLOWED = {
    "platform": ("platform/",),
    "core": ("platform/", "core/", "vexcore/"),
    "std": ("platform/", "std/"),
    "acq": ("platform/", "std/", "acq/"),
    "automation": ("platform/", "core/", "vexcore/", "std/", "acq/", "automation/"),
    "server": ("platform/", "core/", "vexcore/", "std/", "acq/", "automation/", "server/"),
    "sim": ("sim/", "acq/module/", "std/"),
    "genicam": ("genicam/", "acq/module/", "std/", "platform/"),
}
# Headers any layer may include: tables of data that include nothing.
SHARED_TABLES = ("acq/module/setting_table.h",)
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc", ".inc"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
RESULT_LITERAL = re.compile(r"0x8004[0-9A-Fa-f]{4}")
LITERAL_FOLDERS = ("core", "automation", "server")
RESULT_TABLE = "core/include/vexcore/result_codes.h"


def sources(root, folder):
    base = root / folder
    if not base.is_dir():
        return
    for path in sorted(base.rglob("*")):
        if path.suffix in SOURCE_SUFFIXES and path.is_file():
            yield path


def layer_faults(root):
    faults = []
    for table in SHARED_TABLES:
        path = root / table
        if path.is_file() and any(INCLUDE.match(l) or l.lstrip().startswith("#include <")
                                  for l in path.read_text(encoding="utf-8").splitlines()):
            faults.append(f"{table}: a table every layer may include must include nothing")
    for folder, allowed in ALLOWED.items():
        for path in sources(root, folder):
            rel = path.relative_to(root).as_posix()
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                # A header beside the file (no folder in its name) is its own.
                if "/" not in target or target.startswith(allowed) or target in SHARED_TABLES:
                    continue
                faults.append(f"{rel}:{number}: includes \"{target}\"; {folder}/ may include only "
                              + ", ".join(allowed))
    return faults


def literal_faults(root):
    faults = []
    for folder in LITERAL_FOLDERS:
        for path in sources(root, folder):
            rel = path.relative_to(root).as_posix()
            if rel == RESULT_TABLE:
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
                for m in RESULT_LITERAL.finditer(line):
                    faults.append(f"{rel}:{number}: the result code {m.group(0)} is written as a number; "
                                  f"name it from {RESULT_TABLE}")
    return faults


def self_test():
    """Both rules find a planted fault in a small tree, and pass it once mended."""
    import tempfile
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        (root / "core/include/vexcore").mkdir(parents=True)
        (root / RESULT_TABLE).write_text("X(Unbound, 0x8004E608, u\"...\", u\"...\")\n")
        (root / "std").mkdir()
        (root / "automation/fifo").mkdir(parents=True)
        bad_include = root / "std/bridge.h"
        bad_include.write_text('#include <vector>\n#include "std/pel.h"\n#include "acq/module/module_interface.h"\n')
        bad_literal = root / "automation/fifo/fifo.cpp"
        bad_literal.write_text("#include \"automation/base/com_error.h\"\nthrow ccCOMError(code(0x8004E608));\n")
        faults = layer_faults(root) + literal_faults(root)
        expected = [
            "std/bridge.h:3: includes \"acq/module/module_interface.h\"",
            "automation/fifo/fifo.cpp:2: the result code 0x8004E608",
        ]
        for e in expected:
            if not any(f.startswith(e) for f in faults):
                print(f"self-test: no fault reported for {e!r}; got {faults}")
                return 1
        if len(faults) != len(expected):
            print(f"self-test: unexpected faults {faults}")
            return 1
        bad_include.write_text('#include "std/pel.h"\n')
        bad_literal.write_text("throw ccCOMError(rc::hr(rc::Unbound));\n")
        if layer_faults(root) + literal_faults(root):
            print("self-test: a mended tree still has faults")
            return 1
    print("check_tree: self-test passed")
    return 0


def main(argv):
    if len(argv) == 2 and argv[1] == "--self-test":
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[1]).resolve()
    if not (root / RESULT_TABLE).is_file():
        print(f"check_tree: {root} is not the source tree (no {RESULT_TABLE})", file=sys.stderr)
        return 2
    faults = layer_faults(root) + literal_faults(root)
    for f in faults:
        print(f)
    if faults:
        print(f"check_tree: {len(faults)} fault(s)", file=sys.stderr)
        return 1
    print("check_tree: layers and result codes are in order")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
