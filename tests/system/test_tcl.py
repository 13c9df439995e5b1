"""The tcl command, driven headless: the interactive loop, script files and
their arguments, exec and pipes through the shell, and two interpreters
that block on each other."""
import os
import tempfile

from vemo import SystemTest, session


class TclTest(SystemTest):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.drive = self.tmp.name

    def tearDown(self):
        self.tmp.cleanup()

    def put(self, name, text):
        with open(os.path.join(self.drive, name), "w", encoding="latin-1") as f:
            f.write(text)

    def get(self, name):
        with open(os.path.join(self.drive, name), encoding="latin-1") as f:
            return f.read()

    def run_tcl(self, commands, timeout=30):
        r, text = session(commands, drives={"a": self.drive}, timeout=timeout)
        return text

    def test_interactive_loop(self):
        text = self.run_tcl(["tcl", "puts hello", "expr 1+2", "set x {a", "b}", "foo", "break",
                             "error {}", "exit", "echo back"])
        self.assertInOrder(
            text, "% tcl\n",
            "tcl> puts hello\nhello\n",
            "tcl> expr 1+2\n3\n",
            # a partial command gets no prompt until it is complete
            "tcl> set x {a\nb}\na\nb\n",
            "tcl> foo\nError: invalid command name \"foo\"\n",
            "tcl> break\nError 3\n",
            "tcl> error {}\nError\n",
            "tcl> exit\n% echo back\nback\n")

    def test_end_of_input_ends_the_loop(self):
        r, text = session(["tcl", "puts {still here}"], drives={"a": self.drive})
        self.assertIn("tcl> puts {still here}\nstill here\ntcl> ", text)
        self.assertIn("-- system halt --", r.out)

    def test_arguments_and_the_script_result(self):
        self.put("args.tcl", "puts [list $argv0 $argc $argv]\nexpr 6*7\n")
        self.put("bad.tcl", "set a 1\nnosuch\n")
        text = self.run_tcl(["tcl a:args.tcl a \"b c\"", "tcl a:bad.tcl",
                             "tcl -x", "puts [list $argv0 $argc $argv]", "exit"])
        self.assertInOrder(text,
                           "a:args.tcl 2 {a {b c}}\n42\n",
                           "invalid command name \"nosuch\"\n",
                           "tcl> puts [list $argv0 $argc $argv]\ntcl 1 -x\n")

    def test_exec_and_pipes(self):
        self.put("in.txt", "one\ntwo\n")
        text = self.run_tcl(["tcl", "exec echo hi", "exec cat a:in.txt | wc",
                             "string length [exec ps]", "set p [open |more]",
                             "puts $p piped; close $p", "open {|more} r", "exit"])
        self.assertInOrder(text,
                           "tcl> exec echo hi\nhi\n",
                           "tcl> exec cat a:in.txt | wc\n8 2 2 \n",
                           "tcl> set p [open |more]\nfile5",
                           "piped\n",
                           "tcl> open {|more} r\nError: couldn't open pipe\n")

    def test_open_of_a_connection_name_goes_to_the_tcp_device(self):
        # An address and port is a connection, never a file on the drive.
        text = self.run_tcl(["tcl", "catch {open 127.0.0.1:7} m; list $m $errorCode", "exit"])
        self.assertIn("{couldn't open \"127.0.0.1:7\": ", text)
        self.assertEqual(os.listdir(self.drive), [])

    def test_snmp_asks_the_own_agent(self):
        # The network starts first (libslirp, restricted); snmpd answers on
        # loopback and on the system's own address.
        r, text = session(["tcl", "snmp sysDescr", "snmp agent 127.0.0.1", "snmp next",
                           "snmp agent 10.0.2.15", "snmp next", "set last", "snmp foo", "exit"],
                          args=(), timeout=60, drives={"a": self.drive},
                          extra=["--set=ip address=10.0.2.15"])
        self.assertInOrder(text,
                           "tcl> snmp sysDescr\nError: no agent\n",
                           "tcl> snmp agent 127.0.0.1\n127.0.0.1:161\n",
                           "tcl> snmp next\nsystem.sysDescr {Octet Str} {IBM PC VEMO 7.9} \n",
                           "tcl> snmp agent 10.0.2.15\n10.0.2.15:161\n",
                           "tcl> snmp next\nsystem.sysObjectID {Object ID} 0 \n",
                           "tcl> set last\nsystem.sysObjectID\n",
                           "tcl> snmp foo\nError: bad name\n",
                           "tcl> exit\n")

    def test_two_interpreters_that_block_on_each_other_both_finish(self):
        # Every byte between writer and reader is one hand-over between two
        # processes, each blocked mid-script on the other; two such pairs
        # run at once, one joined by the shell, one by the writer's open.
        self.put("w.tcl", "for {set i 0} {$i < 40} {incr i} {puts \"line $i\"}\n")
        self.put("r.tcl", "set n 0\nwhile {[gets stdin l] >= 0} {incr n; set last $l}\n"
                          "puts \"read $n $last\"\n")
        self.put("p.tcl", "set p [open \"|tcl a:r.tcl > a:out2\" w]\n"
                          "for {set i 0} {$i < 40} {incr i} {puts $p \"x $i\"}\nclose $p\n")
        self.run_tcl(["tcl a:w.tcl | tcl a:r.tcl > a:out1 & tcl a:p.tcl &",
                      "sleep 3", "cat a:out1 a:out2"], timeout=60)
        self.assertEqual(self.get("out1").replace("\r\n", "\n"), "read 40 line 39\n")
        self.assertEqual(self.get("out2").replace("\r\n", "\n"), "read 40 x 39\n")
