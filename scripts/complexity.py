#!/usr/bin/python3
"""Long and tangled functions of product code, counted by pmccabe.

  complexity.py check [ROOT]    fails on a product function longer than
                                MAX_LINES lines or of a (traditional)
                                cyclomatic complexity above MAX_COMPLEXITY
  complexity.py list [ROOT] [N] the functions above N (default 30), worst first
  complexity.py selftest        the check finds a planted long function and
                                a planted tangled one, and passes a plain one

A function past either limit is split into named steps or driven by a
table. pmccabe reads C++ loosely: an alignas() at file scope makes it take
the declarations after it for one function, so the copy it reads has those
blanked (line numbers kept).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

MAX_LINES = 100
MAX_COMPLEXITY = 40
PRODUCT = ["board", "runtime", "control", "dsp", "channel", "prompts", "mail",
           "web", "console", "lldp", "apps", "legacy"]
SUFFIXES = (".cpp", ".c", ".h")
# Functions past a limit that are still to be split, as "file: name". The
# list only shrinks: one that comes within the limits must leave it.
STILL_TO_SPLIT = set()
ALIGNAS = re.compile(r"\balignas\s*\([^()]*\)")


def product_files(root):
    for top in PRODUCT:
        for d, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for f in sorted(files):
                if f.endswith(SUFFIXES):
                    yield os.path.relpath(os.path.join(d, f), root)


def measure(root, files):
    """(complexity, lines, 'file(line): name') of every function."""
    tmp = tempfile.mkdtemp(prefix="complexity.")
    try:
        for rel in files:
            with open(os.path.join(root, rel), errors="replace") as f:
                text = f.read()
            text = ALIGNAS.sub(lambda m: " " * len(m.group(0)), text)
            dst = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            with open(dst, "w") as f:
                f.write(text)
        if not files:
            return []
        out = subprocess.run(["pmccabe"] + list(files), cwd=tmp, capture_output=True,
                             text=True, check=False).stdout
    finally:
        shutil.rmtree(tmp)
    rows = []
    for line in out.splitlines():
        cols = line.split("\t")
        if len(cols) >= 6:
            rows.append((int(cols[1]), int(cols[4]), cols[5]))
    return rows


def outliers(rows):
    return [r for r in rows if r[1] > MAX_LINES or r[0] > MAX_COMPLEXITY]


def key(where):
    """'file(line): name' -> 'file: name'."""
    f, _, name = where.partition(": ")
    return "%s: %s" % (f.split("(")[0], name)


def report(bad):
    for c, n, where in sorted(bad, key=lambda r: (-r[0], -r[1])):
        print("complexity: %s: %d lines, complexity %d" % (where, n, c))


def check(root, pending=None):
    pending = STILL_TO_SPLIT if pending is None else pending
    if not shutil.which("pmccabe"):
        print("complexity: pmccabe is missing (scripts/setup installs it)")
        return 1
    bad = outliers(measure(root, list(product_files(root))))
    new = [r for r in bad if key(r[2]) not in pending]
    done = sorted(set(pending) - {key(r[2]) for r in bad})
    if new:
        report(new)
        print("complexity: %d function(s) over %d lines or above complexity %d: split them into named steps"
              % (len(new), MAX_LINES, MAX_COMPLEXITY))
    for k in done:
        print("complexity: %s is within the limits now: take it off STILL_TO_SPLIT" % k)
    if new or done:
        return 1
    print("complexity: no product function over %d lines or above complexity %d (%d still to split)"
          % (MAX_LINES, MAX_COMPLEXITY, len(pending)))
    return 0


def list_above(root, limit):
    rows = measure(root, list(product_files(root)))
    report([r for r in rows if r[0] > limit or r[1] > MAX_LINES])
    return 0


def selftest():
    tmp = tempfile.mkdtemp(prefix="complexity-self.")
    try:
        os.makedirs(os.path.join(tmp, "runtime"))
        long_body = "".join("    x += %d;\n" % i for i in range(MAX_LINES + 5))
        tangled = "".join("    if (x == %d) x++;\n" % i for i in range(MAX_COMPLEXITY + 1))
        with open(os.path.join(tmp, "runtime", "planted.cpp"), "w") as f:
            f.write("alignas(8) unsigned char buf[16];\n")
            f.write("int plain(int x)\n{\n    return x + 1;\n}\n")
            f.write("int long_one(int x)\n{\n" + long_body + "    return x;\n}\n")
            f.write("int tangled_one(int x)\n{\n" + tangled + "    return x;\n}\n")
        names = sorted(w.split(": ")[-1] for _, _, w in outliers(measure(tmp, list(product_files(tmp)))))
        # A listed one passes; a listed one within the limits fails.
        listed = check(tmp, {"runtime/planted.cpp: long_one", "runtime/planted.cpp: tangled_one"})
        stale = check(tmp, {"runtime/planted.cpp: long_one", "runtime/planted.cpp: tangled_one",
                            "runtime/planted.cpp: plain"})
    finally:
        shutil.rmtree(tmp)
    if names != ["long_one", "tangled_one"]:
        print("complexity: selftest: found %s, want the long and the tangled one" % names)
        return 1
    if listed != 0 or stale != 1:
        print("complexity: selftest: the list of functions still to split is not kept")
        return 1
    print("complexity: selftest: planted long and tangled functions found")
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    if len(argv) >= 2 and argv[1] == "check":
        return check(argv[2] if len(argv) > 2 else ".")
    if len(argv) >= 2 and argv[1] == "list":
        return list_above(argv[2] if len(argv) > 2 else ".", int(argv[3]) if len(argv) > 3 else 30)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
