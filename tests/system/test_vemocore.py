"""The compact build, vemocore: its start-up report, devices, descriptors,
dumps, commands and halt."""
import os
import re
import tempfile

from vemo import VEMOCORE, SystemTest, run

PROMPT = "% "


def core(commands, extra=(), drive=None, timeout=30):
    """Run vemocore with the commands typed at its shell (there is no login);
    returns the result."""
    opts = list(extra)
    if drive:
        opts.append("--drive=a:" + drive)
    keys = "".join(c + "\n" for c in commands)
    return run((), keys=keys, program=VEMOCORE, extra=opts, timeout=timeout)


def after(text, command):
    """The output of one command: from its echoed line to the next prompt."""
    start = text.index(PROMPT + command + "\n") + len(PROMPT + command + "\n")
    m = re.compile(r"^" + re.escape(PROMPT), re.M).search(text, start)
    return text[start:m.start() if m else len(text)]


def totalfree(memstat):
    return int(re.search(r"total memory available:(\d+)\n", memstat).group(1))


class CoreStartTest(SystemTest):
    REPORT = re.compile(r"User memory (\d+) bytes, from byte (\d+) \(address ([0-9a-f]{4}):([0-9a-f]{4})\) "
                        r"to (\d+)\nNull proc stack limit 0f00:0000\n\n")

    def test_report_and_halt(self):
        r = core([])
        self.assertTrue(r.out.startswith("Initializing . . .\n\nVEMO Version K2T 1.3\n\n"), r.out)
        m = self.REPORT.search(r.out)
        self.assertIsNotNone(m, r.out)
        size, start, seg, off, end = int(m[1]), int(m[2]), int(m[3], 16), int(m[4], 16), int(m[5])
        # The host has more than 640000 bytes: the arena takes exactly that,
        # starting one paragraph into the block.
        self.assertEqual(size, 640000)
        self.assertEqual(seg * 16 + off, start)
        self.assertEqual(off, 0)
        self.assertEqual(end + 1 - start, 640000 - 16)
        self.assertNotIn("Hit any key", r.out)
        self.assertNotIn("login:", r.out)
        self.assertInOrder(r.out, PROMPT, "\n\n-- system halt, returning to DOS . . .\n\n",
                           "Processes still active on termination\n",
                           " id stat prio name       time    stack limit    stack pointer     stack base\n")

    def test_less_host_memory_takes_sixteen_bytes_less_at_a_time(self):
        for dosmem, granted in (("500000", 500000), ("500008", 500000), ("100015", 100000)):
            r = core([], extra=["--set=dosmem=" + dosmem])
            m = self.REPORT.search(r.out)
            self.assertIsNotNone(m, r.out)
            self.assertEqual(int(m[1]), granted, dosmem)
            self.assertEqual(int(m[5]) + 1 - int(m[2]), granted - 16, dosmem)

    def test_dos_halts_with_the_process_listing(self):
        # The line after dos is typed (and echoed) while the halt drains, but
        # never run.
        r = core(["dos", "echo never"])
        self.assertInOrder(r.out, PROMPT + "dos\n", "-- system halt, returning to DOS . . .",
                           "Processes still active on termination\n", "*NULL*", "*TTYI*")
        self.assertNotIn("\nnever\n", r.out)


class CoreDevicesTest(SystemTest):
    def test_devs_lists_22_devices_with_stdout_as_3(self):
        r = core(["devs"])
        rows = re.findall(r"^ ?(\d+)\. (\S*)", after(r.out, "devs"), re.M)
        self.assertEqual([int(n) for n, _ in rows], list(range(22)))
        names = dict((int(n), name) for n, name in rows)
        self.assertEqual((names[0], names[1], names[2], names[3], names[4], names[5]),
                         ("tty", "stdio", "stdin", "stdout", "stderr", "null"))
        self.assertEqual((names[11], names[16], names[17]), ("dos", "namespace", "pipe"))

    def test_a_ninth_descriptor_is_refused(self):
        # Each nested script shell inherits its parent's descriptors and binds
        # one more to its script: console in, out and error, four script files
        # (as many as there are DOS file slots) and the console opened as the
        # fifth script fill the eight slots; that shell reads its commands
        # from the console, and cannot open the console once more.
        with tempfile.TemporaryDirectory() as d:
            for i in range(1, 4):
                with open(os.path.join(d, "s%d" % i), "w") as f:
                    f.write("sh a:s%d\n" % (i + 1))
            with open(os.path.join(d, "s4"), "w") as f:
                f.write("sh console\n")
            r = core(["sh a:s1", "echo level5", "sh console", "echo still"], drive=d)
        self.assertInOrder(r.out, "echo level5\nlevel5\n", "sh console\nshell: cannot open console\n",
                           "echo still\nstill\n")

    def test_console_without_windows(self):
        r = core(["clear", "color", "goto 1,1", "home", "ttystat", "more"])
        self.assertEqual(after(r.out, "clear"), "")
        self.assertEqual(after(r.out, "color"), "")
        self.assertEqual(after(r.out, "goto 1,1"), "goto: could not position cursor at 1,1\n")
        self.assertEqual(after(r.out, "home"), "home: could not position cursor at 0,0\n")
        rows = re.findall(r"^ ?(\d+) +\d+", after(r.out, "ttystat"), re.M)
        self.assertEqual(rows, ["0"])

    def test_dir_more_and_rm(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "long.txt"), "w") as f:
                f.write("".join("line %d\n" % i for i in range(40)))
            r = core(["dir a:*.*", "more a:long.txt", "rm a:long.txt", "rm a:long.txt", "rm",
                      "dir a:*.*"], drive=d)
            gone = not os.path.exists(os.path.join(d, "long.txt"))
        self.assertRegex(after(r.out, "dir a:*.*"), r"^ +LONG\.TXT +310\n")
        self.assertEqual(after(r.out, "more a:long.txt"), "".join("line %d\n" % i for i in range(40)))
        self.assertNotIn("--more--", r.out)
        self.assertInOrder(r.out, PROMPT + "rm a:long.txt\n" + PROMPT + "rm a:long.txt\n",
                           "rm: cannot remove a:long.txt\n", PROMPT + "rm\nUsage: rm file\n",
                           PROMPT + "dir a:*.*\na:*.* not found\n")
        self.assertTrue(gone)


class CoreCommandsTest(SystemTest):
    def test_ps_forms(self):
        r = core(["ps x", "ps", "ps a b"])
        limit = after(r.out, "ps x")
        self.assertTrue(limit.startswith(
            " id stat prio name       time    stack limit    stack pointer     stack base\n"), limit)
        self.assertRegex(limit, r"\n +\d+ rcvn 03e8 \*BUTLER\* +\d+ +[0-9a-f]{5} +[0-9a-f]{5} +[0-9a-f]{5}\n")
        self.assertRegex(limit, r"\n +\d+ curr 0014 ps +\d+ ")
        # A stack's base lies its size above its limit: the butler's is 1280.
        m = re.search(r"\*BUTLER\* +\d+ +([0-9a-f]{5}) +([0-9a-f]{5}) +([0-9a-f]{5})\n", limit)
        lo, sp, hi = (int(x, 16) for x in m.groups())
        self.assertEqual(hi - lo, 1280)
        self.assertTrue(lo <= sp < hi)
        full = after(r.out, "ps")
        self.assertTrue(full.startswith(
            " id stat prio name       time    ss:sp  size   stklim   ds   di   si flag   bp\n"), full)
        self.assertRegex(full, r"\*BUTLER\* +\d+ [0-9a-f]{4}:[0-9a-f]{4} 0500 [0-9a-f]{4}:0000 0a00"
                               r"( [0-9a-f]{4}){4}\n")
        self.assertIn("RDY: pid=00 *NULL*    key=0\n", full)
        self.assertEqual(after(r.out, "ps a b"), "Usage: ps [-m]\n")

    def test_memstat_lists_the_holes(self):
        r = core(["memstat"])
        text = after(r.out, "memstat")
        holes = re.findall(r"Hole +(\d+) at block +(\d+) \(([0-9a-f]{4}):0000=0x([0-9a-f]{5})\), "
                           r"large +(\d+) blocks \((\d+) bytes\) \n", text)
        self.assertGreaterEqual(len(holes), 1, text)
        for i, (n, para, seg, lin, paras, size) in enumerate(holes, 1):
            self.assertEqual(int(n), i)
            self.assertEqual(int(seg, 16), int(para))
            self.assertEqual(int(lin, 16), int(para) * 16)
            self.assertEqual(int(size), int(paras) * 16)
        self.assertIn("-" * 57 + "\n", text)
        self.assertNotIn("inconsistent", text)
        self.assertEqual(totalfree(text), sum(int(h[5]) for h in holes))

    def test_conf_and_help(self):
        r = core(["conf", "help"])
        self.assertEqual(after(r.out, "conf"),
                         "Identification\n    Vemo version:     K2T 1.3\n\nTable sizes\n"
                         "    Number of processes:   64\n    Number of semaphores:  128\n"
                         "    Number of devices:     22\n")
        text = after(r.out, "help")
        self.assertTrue(text.startswith("\n  PCVemo Version K2T 1.3      Usage: help [command]\n\n"), text)
        rows = [line for line in text.split("\n")[3:] if line.strip()]
        self.assertEqual(len(rows), 4)
        names = [n for row in rows for n in row.split()]
        self.assertEqual(len(names), 32)
        self.assertEqual(rows[0].split()[0], "bpool")
        self.assertEqual(rows[3].split()[-1], "sh")
        self.assertIn("dir", names)
        self.assertNotIn("window", names)

    def test_status_line(self):
        # status never returns and waits for time, so the end of the input
        # does not halt it: a Ctrl-Break (Ctrl-\) does.
        r = core(["status", "\x1c"])
        m = re.search(r"\n {13}( +\d+) Procs  +(\d+) \[(..)\] +\d\d?:\d\d:\d\d\n", r.out)
        self.assertIsNotNone(m, r.out)
        self.assertGreaterEqual(int(m[1]), 4)
        self.assertGreater(int(m[2]), 600000)


class CoreKernelTest(SystemTest):
    def test_the_butler_can_be_killed(self):
        r = core(["ps x", "kill 61", "ps x", "dos"])
        self.assertRegex(after(r.out, "ps x"), r"\n 61 rcvn 03e8 \*BUTLER\* ")
        self.assertEqual(after(r.out, "kill 61"), "")
        second = r.out[r.out.index(PROMPT + "kill 61\n"):]
        self.assertNotIn("*BUTLER*", after(second, "ps x"))
        self.assertIn("Processes still active on termination", r.out)

    def test_an_unknown_butler_message(self):
        # Control-F3 sends the monitor message 3.
        r = core(["\x1b[1;5R", "echo after"])
        self.assertInOrder(r.out, "Butler: message 3 not handled\n",
                           "\nButler: press any key to continue . . .", "after\n")

    def test_raw_blocks_stay_allocated_after_death(self):
        # A shell takes its working record with getblk.  Ended normally it
        # gives the record back; killed, its stack block alone goes back.
        r = core(["memstat", "sh", "exit", "memstat"])
        self.assertEqual(totalfree(after(r.out, "memstat")),
                         totalfree(r.out[r.out.rindex(PROMPT + "memstat\n"):]))
        first = core(["memstat", "sh", "ps x"])
        pid = re.search(r"\n +(\d+) rdy  0014 sh ", first.out).group(1)
        r = core(["memstat", "sh", "kill " + pid, "memstat"])
        self.assertIn("Shell killed\n", r.out)
        before = totalfree(after(r.out, "memstat"))
        final = r.out[r.out.rindex(PROMPT + "memstat\n"):]
        self.assertLess(totalfree(final), before)
        self.assertGreaterEqual(len(re.findall(r"^Hole ", final, re.M)), 2, final)
