#!/usr/bin/python3
"""Prints the end of each failed test's output once more, after the run's
summary: with many tests at once a failure's output lies far up the log,
and a log is often read from its end."""

import argparse
import os
import sys


def outputs(log_text):
    """Test name -> its output lines, from CTest's LastTest.log."""
    out = {}
    name, lines = None, None
    for line in log_text.splitlines():
        if lines is not None:
            if line == "<end of output>":
                out[name] = lines
                name, lines = None, None
            else:
                lines.append(line)
        elif " Test: " in line and line.split(" ", 1)[0].count("/") == 1:
            name = line.split(" Test: ", 1)[1].strip()
        elif line == "Output:" and name is not None:
            lines = []
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("build", help="the CTest build directory")
    ap.add_argument("--lines", type=int, default=30, help="lines of each output")
    args = ap.parse_args(argv)
    tmp = os.path.join(args.build, "Testing", "Temporary")
    try:
        with open(os.path.join(tmp, "LastTestsFailed.log")) as f:
            failed = [line.strip().split(":", 1)[1] for line in f if ":" in line]
        with open(os.path.join(tmp, "LastTest.log"), errors="replace") as f:
            logs = outputs(f.read())
    except OSError as e:
        print("no test log: %s" % e)
        return 0
    for name in failed:
        lines = [l for l in logs.get(name, []) if l.strip("-")]
        print("=== %s: the last %d lines of its output" % (name, min(args.lines, len(lines))))
        for line in lines[-args.lines:]:
            print(line[:400])
    return 0


if __name__ == "__main__":
    sys.exit(main())
