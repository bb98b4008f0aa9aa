#!/usr/bin/python3
"""What the older program must not carry.

  progcheck.py legacy PROGRAM LLDP_ARCHIVE [MAIL_ARCHIVE]

fails when PROGRAM (vmboard-legacy) needs libssl or libcrypto, or defines
or uses a name that the LLDP agent's library defines, or, given the main
build's mail library, a name of its TLS path (its members tls.cpp.o and
tlsmode.cpp.o).

  progcheck.py selftest

runs the checks on small programs built here, one clean and one that
carries each kind of fault.
"""
import os
import re
import subprocess
import sys
import tempfile

FORBIDDEN_LIBS = re.compile(r"^\s*(libssl|libcrypto)[^ ]*\s", re.M)


STRONG = set("TDBRGSC")


def needed_libs(program):
    out = subprocess.run(["ldd", program], capture_output=True, text=True).stdout
    return sorted({m.group(1) for m in FORBIDDEN_LIBS.finditer(out)})


def nm_lines(path):
    return subprocess.run(["nm", "-P", "-A", path], capture_output=True, text=True,
                          check=True).stdout.splitlines()


def defined_names(archive, member=None):
    """Names that the archive (or the named members of it) define."""
    names = set()
    for line in nm_lines(archive):
        # "archive[member]: name type value size" with -A.
        head, _, rest = line.partition(": ")
        parts = rest.split()
        # Strong global names only: local ones are the object's own, and weak
        # ones (inline functions, templates) every user of a header defines.
        if len(parts) < 2 or parts[1] not in STRONG:
            continue
        if member is not None and not any(head.endswith("[%s]" % m) for m in member):
            continue
        names.add(parts[0])
    return names


def program_names(program):
    """Every name the program defines or uses."""
    out = subprocess.run(["nm", "-P", program], capture_output=True, text=True,
                         check=True).stdout.splitlines()
    return {l.split()[0] for l in out if len(l.split()) >= 2 and l.split()[1].isupper()}


def check_legacy(program, lldp_archive, mail_archive=None):
    bad = ["%s needs %s" % (os.path.basename(program), lib) for lib in needed_libs(program)]
    names = program_names(program)
    sets = [("LLDP agent", defined_names(lldp_archive))]
    if mail_archive:
        sets.append(("TLS path", defined_names(mail_archive, ("tls.cpp.o", "tlsmode.cpp.o"))))
    for what, forbidden in sets:
        # Names every object defines (section markers, guards) are nobody's.
        for n in sorted(n for n in forbidden & names if not n.startswith(("_GLOBAL_", "__"))):
            bad.append("%s holds %s name %s" % (os.path.basename(program), what, n))
    return bad


def build(dirpath, name, sources, libs=()):
    objs = []
    for i, text in enumerate(sources):
        src = os.path.join(dirpath, "%s_%d.cpp" % (name, i))
        with open(src, "w") as f:
            f.write(text)
        obj = src[:-4] + ".o"
        subprocess.run(["c++", "-c", src, "-o", obj], check=True)
        objs.append(obj)
    return objs


def selftest():
    with tempfile.TemporaryDirectory() as d:
        lldp = build(d, "lldp", ["int LLDPService() { return 0; }\n"])
        arch = os.path.join(d, "liblldp.a")
        subprocess.run(["ar", "rcs", arch] + lldp, check=True)
        tls_src = os.path.join(d, "tls.cpp")
        with open(tls_src, "w") as f:
            f.write("int InitOpenSSL(unsigned) { return 0; }\n")
        subprocess.run(["c++", "-c", tls_src, "-o", os.path.join(d, "tls.cpp.o")], check=True)
        mail = os.path.join(d, "libmail.a")
        subprocess.run(["ar", "rcs", mail, os.path.join(d, "tls.cpp.o")], check=True)

        def program(name, body, libs=()):
            src = os.path.join(d, name + ".cpp")
            with open(src, "w") as f:
                f.write(body)
            exe = os.path.join(d, name)
            subprocess.run(["c++", src, "-o", exe] + list(libs), check=True)
            return exe

        clean = program("clean", "int main() { return 0; }\n")
        agent = program("agent", "int LLDPService() { return 1; }\nint main() { return LLDPService(); }\n")
        tls = program("tls", "int InitOpenSSL(unsigned) { return 1; }\nint main() { return InitOpenSSL(0); }\n")
        crypto = program("crypto", "#include <openssl/crypto.h>\nint main() { return OPENSSL_version_major(); }\n",
                         ["-lcrypto"])
        results = {
            "clean": check_legacy(clean, arch, mail),
            "agent": check_legacy(agent, arch, mail),
            "tls": check_legacy(tls, arch, mail),
            "crypto": check_legacy(crypto, arch, mail),
        }
    want = {
        "clean": [],
        "agent": ["agent holds LLDP agent name _Z11LLDPServicev"],
        "tls": ["tls holds TLS path name _Z11InitOpenSSLj"],
        "crypto": ["crypto needs libcrypto"],
    }
    if results != want:
        print("progcheck: selftest: found %s, want %s" % (results, want))
        return 1
    print("progcheck: selftest: each planted fault found, the clean program passes")
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "selftest":
        return selftest()
    if len(argv) < 4 or argv[1] != "legacy":
        print(__doc__)
        return 2
    bad = check_legacy(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    for b in bad:
        print(b)
    print("progcheck: legacy: %d found" % len(bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
