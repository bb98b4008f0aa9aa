#!/usr/bin/python3
"""The floors of the house, bottom up, and two checks of them.

  floors.py includes [ROOT]     every #include "folder/..." of product code
                                names its own floor or one below
  floors.py symbols BUILD       no library of BUILD leaves a symbol undefined
                                that only a higher floor defines
  floors.py externs [ROOT]      no header of product code declares a mutable
                                extern variable that SHARED_STATE does not name
  floors.py selftest            the include check finds a planted upward
                                include and passes the downward ones, the
                                extern check a planted variable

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

# Module state stays in its module: a file's own variables are file-static,
# and other modules read or change them through functions. These are the
# variables that headers still share, by header; the list only shrinks. A
# new one is brought behind functions instead of being added here.
SHARED_STATE = {
    "channel/channel.h": "gbRecordMsg g_RecordMsgThread",
    "console/mnt.h": "g_mntServices",
    "control/devices.h": "g_oRouterMacAddr",
    "control/mainloop.h": "g_bDownloading",
    "control/ptstack/pttx.h": "g_pfnPtKestMacSearch",
    "control/restart.h": "g_szCCMIpAddr g_szCCMMacAddr g_szLCMIpAddr g_szLCMMacAddr g_geoccmip",
    "control/startup.h": "str_kesp_ipaddr str_kesp_macaddr g_oKESPMacAddr",
    "control/upper.h": "g_ctlUpper g_rumoUpperOrders",
    "legacy/mail/vmq_entry.h": "g_vmsg",
    "mail/mail.h": "g_sndemail g_domain_name m_bConnected",
    "mail/mdq.h": "md_q",
    "mail/smtp.h": "command_list sndBuffer rcvBuffer rcvLength m_bConnected",
    "mail/vmq.h": "vm_q",
    "runtime/comm.h": "g_LineWake",
    "runtime/consoleops.h": "g_uartConsole",
    "runtime/phy.h": "g_phyMdio",
    "web/engine.h": "acUpgradeFileName g_poDownloadBuffer",
}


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


EXTERN = re.compile(r'^[ \t]*extern\s+(?!"C")([^;{]*?);', re.M)


def mutable_externs(text):
    """(line, name) of each variable a header's text declares extern and
    that its users may change: not const itself, not a function."""
    out = []
    for m in EXTERN.finditer(text):
        decl = re.sub(r'\s+', ' ', m.group(1)).strip()
        line = text.count("\n", 0, m.start()) + 1
        fp = re.match(r'.*\(\s*\*\s*(\w+)\s*\)\s*\(', decl)
        if fp:   # a function pointer
            out.append((line, fp.group(1)))
            continue
        if re.search(r'\w\s*\([^*]*\)\s*(noexcept)?\s*$', decl):
            continue   # a function
        if decl.startswith("constexpr "):
            continue
        # "T a, b[3], *c": each declarator; const of T binds all but pointers.
        plain = decl
        while re.search(r'<[^<>]*>', plain):
            plain = re.sub(r'<[^<>]*>', '', plain)
        parts = plain.split(",")
        first = parts[0]
        words = re.findall(r'\w+', re.sub(r'\[[^\]]*\]', '', first))
        base_const = "const" in words[:-1] and not re.search(r'\*', first)
        for i, d in enumerate(parts):
            d = re.sub(r'\[[^\]]*\]', '', d).strip()
            name = re.findall(r'(\w+)\s*$', d)
            if not name:
                continue
            name = name[0]
            if re.search(r'\*\s*const\s+%s$' % name, d):
                continue   # a const pointer
            if i == 0 and "const" in words[:-1] and "*" not in d:
                continue   # a const object
            if i > 0 and base_const and "*" not in d:
                continue
            out.append((line, name))
    return out


def check_externs(root):
    bad = []
    seen = set()
    for top in PRODUCT:
        for dirpath, _, files in os.walk(os.path.join(root, top)):
            for name in sorted(files):
                if not name.endswith(".h"):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if rel in seen:
                    continue   # a library of its own below this folder
                seen.add(rel)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                allowed = set(SHARED_STATE.get(rel, "").split())
                for line, var in mutable_externs(text):
                    if var not in allowed:
                        bad.append("%s:%d: %s is declared extern: keep it in its module behind functions"
                                   % (rel, line, var))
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
        with open(os.path.join(root, "runtime/s.h"), "w") as f:
            f.write('extern "C" {\nextern int shared_count;\nextern const int kFixed;\n'
                    'extern const char *const kNames[2];\nextern const char *g_text;\n'
                    'extern void (*g_hook)(int a);\nextern int function(int a);\n'
                    'extern u32 g_a, g_b[4];\n}\n')
        externs = sorted(b.split(" ")[1] for b in check_externs(root))
    want = ["dsp/d.cpp:1", "legacy/control/c.cpp:2", "lldp/l.cpp:1", "mail/m.cpp:1", "web/w.h:2"]
    if found != want:
        print("floors: selftest: found %s, want %s" % (found, want))
        return 1
    want = ["g_a", "g_b", "g_hook", "g_text", "shared_count"]
    if externs != want:
        print("floors: selftest: externs found %s, want %s" % (externs, want))
        return 1
    print("floors: selftest: planted upward includes and shared variable found")
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    if len(argv) < 2 or argv[1] not in ("includes", "symbols", "externs"):
        print(__doc__)
        return 2
    root = argv[2] if len(argv) > 2 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if argv[1] == "includes":
        bad = check_includes(root)
    elif argv[1] == "externs":
        bad = check_externs(root)
    else:
        bad = check_symbols(argv[2])
    for b in bad:
        print(b)
    print("floors: %s: %d %s" % (argv[1], len(bad), "shared" if argv[1] == "externs" else "going up"))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
