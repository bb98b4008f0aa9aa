#!/usr/bin/python3
"""The floors of the house, bottom up, and two checks of them.

  floors.py includes [ROOT]     every #include "folder/..." of product code
                                names its own floor or one below
  floors.py symbols BUILD       no library of BUILD leaves a symbol undefined
                                that only a higher floor defines
  floors.py selftest            the include check finds a planted upward
                                include and passes the downward ones

A floor uses only the floors below it; where it must reach up it declares a
hook that apps/ binds. Inside a floor, files of one library use each other
freely; libraries side by side on one floor do not include each other. A
file of the older build under legacy/<folder>/ stands on the floor of that
folder, and each program's libraries (the older build's end in "-legacy")
are checked among themselves.
"""
import os
import re
import subprocess
import sys

# Library (folder) -> floor. A folder below another that is a library of its
# own (control/ptstack) is matched first.
FLOORS = [
    ("board", 0),
    ("runtime", 1),
    ("control/ptstack", 2),
    ("dsp", 2),
    ("control", 3),
    ("channel", 4),
    ("prompts", 5),
    ("mail", 5),
    ("web", 6),
    ("console", 6),
    ("lldp", 6),
    ("apps", 8),
]
PRODUCT = [f for f, _ in FLOORS] + ["legacy"]
# Suffixes of the two programs' libraries.
PROGRAMS = ["", "-legacy"]
# Calls inside one floor go one way only: the web pages use the console's
# operations and the LLDP agent, never the other way round.
SIDEWAYS = {("web", "console"), ("web", "lldp")}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The DSP library's application hooks: functions whose names the library
# gives, declared by it and defined by the voice channels (dsp/vdl_hooks.h),
# which every program linking the channels takes (channel/CMakeLists.txt).
APP_DEFINED = {"vp_gtlReadCB", "mm_fcdHandleAck", "mm_fcdRxHandle", "check_link_status",
               "mm_drainBufInd"}


def library_of(path):
    """The product library a source path belongs to, or None."""
    path = path.replace(os.sep, "/")
    if path.startswith("legacy/"):
        path = path[len("legacy/"):]
    for folder, _ in sorted(FLOORS, key=lambda f: -len(f[0])):
        if path == folder or path.startswith(folder + "/"):
            return folder
    return None


def floor(lib):
    return dict(FLOORS)[lib]


def check_includes(root):
    bad = []
    for top in PRODUCT:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h", ".c")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                lib = library_of(rel)
                if lib is None or (top != "legacy" and lib != top):
                    continue   # a library of its own below this folder
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    target = library_of(m.group(1))
                    if target is None or target == lib:
                        continue
                    if floor(target) >= floor(lib) and (lib, target) not in SIDEWAYS:
                        line = text.count("\n", 0, m.start()) + 1
                        bad.append("%s:%d: %s (floor %d) includes %s (floor %d)"
                                   % (rel, line, lib, floor(lib), m.group(1), floor(target)))
    return bad


def archive_symbols(path):
    out = subprocess.run(["nm", "--defined-only", "-P", path], capture_output=True, text=True,
                         check=True).stdout
    defined = {l.split()[0] for l in out.splitlines() if l and not l.endswith(":") and len(l.split()) >= 2}
    out = subprocess.run(["nm", "--undefined-only", "-P", path], capture_output=True, text=True,
                         check=True).stdout
    undef = {l.split()[0] for l in out.splitlines() if l and not l.endswith(":") and len(l.split()) >= 2}
    return defined, undef - defined


def demangle(names):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    return out.splitlines()


def check_symbols(build):
    bad = []
    for suffix in PROGRAMS:
        bad += check_program_symbols(build, suffix)
    return bad


def check_program_symbols(build, suffix):
    libs = {}
    for folder, _ in FLOORS:
        name = os.path.basename(folder)
        path = os.path.join(build, folder, "lib%s%s.a" % (name, suffix))
        if folder == "board":
            path = os.path.join(build, folder, "libboard.a")
        if os.path.exists(path):
            libs[folder] = archive_symbols(path)
    if len(libs) < 3:
        return ["%s: no libraries%s found" % (build, suffix)]
    bad = []
    for lib, (_, undef) in sorted(libs.items()):
        for sym, plain in zip(sorted(undef), demangle(sorted(undef))):
            owners = [o for o, (d, _) in libs.items() if sym in d and o != lib]
            if not owners or any(floor(o) < floor(lib) or (lib, o) in SIDEWAYS for o in owners):
                continue
            if plain.split("(")[0] in APP_DEFINED and lib == "dsp":
                continue
            bad.append("%s%s (floor %d) uses %s of %s" % (lib, suffix, floor(lib), plain, ", ".join(owners)))
    return bad


def selftest():
    import tempfile
    with tempfile.TemporaryDirectory() as root:
        files = {
            "runtime/a.cpp": '#include "board/types.h"\n#include "runtime/b.h"\n',
            "control/ptstack/p.cpp": '#include "runtime/b.h"\n',
            "control/c.cpp": '#include "control/ptstack/p.h"\n#include "dsp/vdl.h"\n',
            "dsp/d.cpp": '#  include "control/startup.h"\n',
            "mail/m.cpp": '#include "prompts/prompts.h"\n',
            "web/w.h": '#include "mail/mail.h"\n#include "apps/bind.h"\n#include "lldp/lldp.h"\n',
            "lldp/l.cpp": '#include "web/web.h"\n',
            "legacy/control/c.cpp": '#include "control/startup.h"\n#include "channel/channel.h"\n',
            "legacy/web/w.cpp": '#include "console/console.h"\n',
        }
        for rel, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(rel)), exist_ok=True)
            with open(os.path.join(root, rel), "w") as f:
                f.write(text)
        found = sorted(b.split(":")[0] + ":" + b.split(":")[1] for b in check_includes(root))
    want = ["dsp/d.cpp:1", "legacy/control/c.cpp:2", "lldp/l.cpp:1", "mail/m.cpp:1", "web/w.h:2"]
    if found != want:
        print("floors: selftest: found %s, want %s" % (found, want))
        return 1
    print("floors: selftest: planted upward includes found")
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    if len(argv) < 2 or argv[1] not in ("includes", "symbols"):
        print(__doc__)
        return 2
    if argv[1] == "includes":
        bad = check_includes(argv[2] if len(argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    else:
        bad = check_symbols(argv[2])
    for b in bad:
        print(b)
    print("floors: %s: %d going up" % (argv[1], len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
