"""The network settings of the start-up land in the box, not on the machine:
the board's kernel TTL is set in its own /proc/sys, its stored link setting
is reported, and its routes are those of its own eth0."""

from vmbench import BOARD_ADDR, Bench, BenchError, build_arg


def check(cond, what, bench):
    if not cond:
        raise BenchError("%s\n--- console ---\n%s" % (what, bench.console()[-3000:]))


def main():
    build = build_arg()
    with open("/proc/sys/net/ipv4/ip_default_ttl") as f:
        outside_ttl = f.read().strip()
    with Bench(build, prog="vmboard", sim_dsp=True) as b:
        b.wait_console("GW_CheckPHY() >>> Configuration: AutoNego", timeout=20)
        b.wait_console("Board Issue", timeout=20)
        ttl = b.board_run(["cat", "/proc/sys/net/ipv4/ip_default_ttl"]).stdout.strip()
        check(ttl == "128", "TTL in the box: %r" % ttl, b)
        routes = b.board_run(["ip", "route"]).stdout
        check("src %s" % BOARD_ADDR in routes, "routes of the box: %r" % routes, b)
        check(b.ends() == [], "the board ended: %r" % b.ends(), b)
    with open("/proc/sys/net/ipv4/ip_default_ttl") as f:
        check(f.read().strip() == outside_ttl, "the machine's own TTL changed", b)
    print("ok")


if __name__ == "__main__":
    main()
