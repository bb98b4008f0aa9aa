"""Lists the test cases of scenario test files as unittest names them
("<file> Class.method"), one a line, without importing them (an import needs the
build): each case becomes a CTest test of its own, so that the cases of a
file run side by side.

    cases.py tests/scenario/test_web_pages.py ...

A file with no test case classes (a plain script), one that makes its cases
at run time, or one whose main does not pass its arguments on to unittest
(vmbench.run_tests()) lists "-": it runs whole.
"""

import ast
import os
import sys

LOADER_PREFIX = "test"


def _module(path):
    with open(path) as f:
        return ast.parse(f.read(), path)


def _classes(path, seen=None):
    """Classes of a file (with those it imports from its own folder):
    name -> (base names, own test methods)."""
    seen = set() if seen is None else seen
    if path in seen:
        return {}
    seen.add(path)
    tree = _module(path)
    out = {}
    folder = os.path.dirname(path)
    for node in tree.body:
        if isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
            sibling = os.path.join(folder, node.module + ".py")
            if os.path.exists(sibling):
                theirs = _classes(sibling, seen)
                for alias in node.names:
                    if alias.name in theirs:
                        out[alias.asname or alias.name] = theirs[alias.name]
        elif isinstance(node, ast.ClassDef):
            bases = [b.id if isinstance(b, ast.Name) else
                     b.attr if isinstance(b, ast.Attribute) else "" for b in node.bases]
            methods = [n.name for n in node.body
                       if isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef))
                       and n.name.startswith(LOADER_PREFIX)]
            out[node.name] = (bases, methods)
    return out


def _dynamic(path):
    """True when the file makes or picks its cases at run time."""
    tree = _module(path)
    for node in ast.walk(tree):
        if isinstance(node, ast.FunctionDef) and node.name == "load_tests":
            return True
        if isinstance(node, ast.Call) and isinstance(node.func, ast.Name) and node.func.id == "setattr":
            return True
    return False


def cases(path):
    # A case runs alone only where the file hands its arguments to unittest.
    with open(path) as f:
        if "vmbench.run_tests()" not in f.read():
            return None
    classes = _classes(path)

    def is_case(name, depth=0):
        if name in ("TestCase", "IsolatedAsyncioTestCase"):
            return True
        if name not in classes or depth > 20:
            return False
        return any(is_case(b, depth + 1) for b in classes[name][0])

    def methods(name, depth=0):
        if name not in classes or depth > 20:
            return set()
        bases, own = classes[name]
        out = set(own)
        for b in bases:
            out |= methods(b, depth + 1)
        return out

    if _dynamic(path):
        return None
    out = []
    # As unittest's loader: every case class in the module's namespace,
    # its methods (inherited ones too) in name order.
    for name in sorted(classes):
        if is_case(name):
            out += ["%s.%s" % (name, m) for m in sorted(methods(name))]
    return out or None


def main(argv):
    for path in argv:
        stem = os.path.splitext(os.path.basename(path))[0]
        for c in cases(path) or ["-"]:
            print(stem, c)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
