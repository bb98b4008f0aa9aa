"""The board's addressing set on the console, question by question, and the
board rebooting into it; the factory settings; the fault test and its crash
record."""

import os
import re
import shutil
import tempfile
import unittest

import vmbench
from consoleterm import Terminal

BUILD = vmbench.build_arg()
PASSWORD = "maint"


def bootenv(path):
    env = {}
    try:
        with open(path) as f:
            for line in f:
                if "=" in line:
                    k, v = line.rstrip("\n").split("=", 1)
                    env[k] = v
    except OSError:
        pass
    return env


class WizardAtTheTerminal(unittest.TestCase):

    def test_fixed_address_saved_and_rebooted_into(self):
        with Terminal(BUILD) as t:
            t.booted()
            t.login()
            t.quiet()
            t.type("nr set")
            t.key("Enter")
            t.wait_cursor("     Mode(1:Local/2:LocalRemote/3:Remote) :")
            t.type("1")
            t.wait_cursor("     DHCP (Y/N)             :")
            # Enter keeps the stored setting: "FIXED" shows as N.
            t.key("Enter")
            t.wait_cursor("     IP Address             :")
            self.assertIn("DHCP (Y/N)             : N", t.screen())
            # Letters at the address question echo nothing.
            t.type("1a0.1b0.10.x247")
            t.wait_cursor("     IP Address             : 10.10.10.247")
            t.key("Enter")
            for question in ("GATEWAY                :", "SUBNET MASK            :",
                             "KEST IP Address        :", "VLAN TAG (0~4094|del)  :",
                             "PRIORITY TAG (0~7|del) :"):
                t.wait_cursor("     " + question)
                t.key("Enter")
            t.wait_cursor("     SAVE&RESET(S) or IGNORE&EXIT(I)?")
            s = t.screen()
            self.assertIn("     IP Address         : 10.10.10.247", s)
            self.assertIn("     REGISTRATION MODE  : LOCAL", s)
            # Enter at the save question does nothing; 'S' saves and reboots.
            t.key("Enter")
            t.type("S")
            s = t.wait_count("Save IP Configuration and Reset.", 1)
            self.assertEqual(1, s.count("SAVE&RESET(S) or IGNORE&EXIT(I)?"), s[-1500:])
            t.booted(2)

            values = vmbench.settings(t)
            self.assertEqual(values.get("IPMODE"), "LOCAL")
            self.assertEqual(values.get("SETDIRECTSENDING"), "YES")
            self.assertEqual(values.get("IF0DHCP"), "FIXED")
            self.assertEqual(values.get("IF0IPADDRESS"), "10.10.10.247")
            env = bootenv(t.file("/var/bench/bootenv"))
            self.assertEqual(env.get("ipaddr"), "10.10.10.247")
            self.assertEqual(env.get("netmask"), values.get("IF0IPNETMASK"))
            self.assertEqual(env.get("gatewayip"), values.get("IF0IPGATEWAY"))
            self.assertEqual(env.get("serverip"), "10.10.10.2")

            t.login()
            t.type("reset log")
            t.key("Enter")
            t.wait(lambda s: "IPCFG_SaveReset ipconfig changed" in s, what="the reset reason")
            t.type("nr")
            t.key("Enter")
            t.wait(lambda s: " IP Address           : 10.10.10.247" in s, what="the network view")


class WizardOnTheBench(unittest.TestCase):

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="vmb-wizard-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def login(self, b):
        vmbench.console_login(b, PASSWORD)

    def keys(self, b, text, wait):
        m = b.mark()
        b.type(text)
        return b.wait_console(wait, since=m)

    def eth0(self, b):
        return b.board_run(["ip", "-4", "-o", "addr", "show", "dev", "eth0"]).stdout

    def test_address_tags_dhcp_and_cancels(self):
        with vmbench.Bench(BUILD, root=self.root, keep_root=True) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            # Ctrl-C stores nothing; 'i' cancels at the end.
            self.keys(b, "nr set\r", "Mode(1:Local")
            self.keys(b, "3", "DHCP (Y/N)")
            self.keys(b, "\x03", "^C")
            self.keys(b, "\r", "main> ")
            self.keys(b, "nr set\r1", "DHCP (Y/N)")
            self.keys(b, "n", "IP Address             : ")
            m = b.mark()
            b.type("10.10.10.248\r\r\r\r")
            b.wait_console("VLAN TAG (0~4094|del)  : ", since=m)
            self.keys(b, "4095\r", "  Invalid VLAN Tag")
            self.keys(b, "4094\r", "PRIORITY TAG (0~7|del) : ")
            self.keys(b, "8\r", "  Invalid PTag")
            self.keys(b, "7\r", "SAVE&RESET(S) or IGNORE&EXIT(I)? ")
            self.keys(b, "i", "Operation Cancelled...")
            values = vmbench.settings(b)
            self.assertNotEqual(values.get("IF0IPADDRESS"), "10.10.10.248")
            self.assertNotIn("IF0VLANTAG", values)

            # Saved this time: a tag, then the board restarts at its address.
            self.keys(b, "\rnr set\r1n10.10.10.247\r\r\r\r4094\r\r", "SAVE&RESET(S)")
            b.type("s")
            b.wait_boot(2, timeout=30)
            b.wait_console(" Board Issue     :", since=b.boot_mark(2), timeout=20)
            self.assertIn("inet 10.10.10.247/", self.eth0(b))
            values = vmbench.settings(b)
            self.assertEqual(values.get("IF0VLANTAG"), "4094")
            self.assertIn("IPCFG_SaveReset ipconfig changed", " ".join(
                values.get("RESET_%02d" % i, "") for i in range(1, 6)))

            # DHCP: '2', 'y' goes to the call server's question; "del" takes
            # the tag away.
            self.login(b)
            self.keys(b, "nr set\r2", "DHCP (Y/N)")
            self.keys(b, "y", "KEST IP Address        : ")
            self.keys(b, "\r", "VLAN TAG (0~4094|del)  : ")
            self.keys(b, "del\r\r", "SAVE&RESET(S)")
            b.type("S")
            b.wait_boot(3, timeout=30)
            values = vmbench.settings(b)
            self.assertEqual(values.get("IF0DHCP"), "DHCP")
            self.assertEqual(values.get("IPMODE"), "LOCAL")
            self.assertEqual(values.get("SETDIRECTSENDING"), "NO")
            self.assertNotIn("IF0VLANTAG", values)
            env = bootenv(b.file("/var/bench/bootenv"))
            for k in ("ipaddr", "netmask", "gatewayip", "serverip"):
                self.assertEqual(env.get(k), "0.0.0.0", k)

    def test_factory_settings(self):
        with vmbench.Bench(BUILD, root=self.root, keep_root=True) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)   # switches the trace off: "BTENABLE" "NO"
            self.keys(b, "nr set\r1n10.10.10.247\r\r\r\r\r\r", "SAVE&RESET(S)")
            b.type("s")
            b.wait_boot(2, timeout=30)
            b.wait_console(" Board Issue     :", since=b.boot_mark(2), timeout=20)
            self.login(b)
            self.keys(b, "factory\r", "Proceed? (Y/N) : ")
            self.keys(b, "n", vmbench.onlcr(" cancelled...\r\n\r\n"))
            self.assertEqual(vmbench.settings(b).get("IF0IPADDRESS"), "10.10.10.247")
            self.keys(b, "factory\r", "Proceed? (Y/N) : ")
            m = b.mark()
            b.type("y")
            b.wait_console("   IP       : 10.10.10.246", since=m)
            b.wait_console("rebooting...", since=m)
            b.wait_boot(3, timeout=30)
            b.wait_console(" Board Issue     :", since=b.boot_mark(3), timeout=20)
            self.assertIn("inet 10.10.10.246/", self.eth0(b))
            values = vmbench.settings(b)
            # An empty store, filled with the start-up's defaults (the address
            # from the boot environment); the history holds this reset only.
            self.assertEqual(values.get("BTENABLE"), "YES")
            self.assertEqual(values.get("IF0DHCP"), "FIXED")
            self.assertEqual(values.get("IF0IPADDRESS"), "10.10.10.246")
            self.assertIn("set_default_and_display", values.get("RESET_01", ""))
            self.assertNotIn("RESET_02", values)
            env = bootenv(b.file("/var/bench/bootenv"))
            self.assertEqual(env.get("ipaddr"), "10.10.10.246")

    def test_fault_test_leaves_its_call_chain_in_the_fault_log(self):
        with vmbench.Bench(BUILD, root=self.root, keep_root=True) as b:
            b.wait_console(" Board Issue     :", timeout=20)
            self.login(b)
            self.keys(b, "treset\r", "Do you want to continue this job? (y/n) : ")
            self.keys(b, "n", "Operation is cancelled")
            self.keys(b, "treset\r", "Do you want to continue this job? (y/n) : ")
            self.keys(b, "y", "After a few time, system will be restarted...")
            b.wait_boot(2, timeout=30)
            self.assertEqual(b.ends()[0]["why"], "exit")
            with open(b.file("/fault_log.txt")) as f:
                record = f.read()
            chain = [n for n in re.findall(r"fault_test[ABC]", record)]
            self.assertEqual(chain[:6], ["fault_testC", "fault_testB", "fault_testA"] * 2, record)
            self.assertIn("thread: Maint_Task", record)
            b.wait_console(" Board Issue     :", since=b.boot_mark(2), timeout=20)
            self.login(b)
            m = b.mark()
            b.type("log view dump\r")
            b.wait_console("Total Fault Count = 1", since=m)
            b.wait_console("fault_testA", since=m)


if __name__ == "__main__":
    vmbench.run_tests()
