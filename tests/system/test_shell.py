"""Login and the shell, driven headless: exact texts."""
import os
import re
import shutil
import tempfile

from vemo import VEMONET, SystemTest, run, session

BANNER = "\nVEMO 7.9 PC - The magic of Vemo\n\nlogin: "


class LoginTest(SystemTest):
    def test_banner_and_accepted_name(self):
        r, text = session(["exit"])
        self.assertIn("\n\nCalling login(1)...\n\n" + BANNER + "pc\n% exit\n", r.out)
        self.assertInOrder(r.out, "-- system halt --", "terminated with 3 processes active")

    def test_a_refused_name_halts(self):
        r = run(keys="\nguest\necho never\n")
        self.assertIn(BANNER + "guest\n\nSorry, you are not authorized to use Vemo.", r.out)
        self.assertNotIn("% ", r.out)
        self.assertIn("-- system halt --", r.out)

    def test_enter_alone_halts(self):
        r = run(keys="\n\n")
        self.assertIn(BANNER + "\n\nSorry, you are not authorized to use Vemo.", r.out)

    def test_end_of_file_prompts_again(self):
        r = run(keys="\n\x04\npc\nexit\n")
        self.assertEqual(r.out.count(BANNER), 2, r.out)
        self.assertIn("% exit", r.out)

    def test_the_login_name_is_a_setting(self):
        r = run(keys="\nalice\nexit\n", extra=["--set=login=alice"])
        self.assertIn(BANNER + "alice\n% exit", r.out)

    def test_wrong_arguments_print_the_usage_line(self):
        # Refused on the command line, before the system starts (see
        # test_cmdline for every form).
        for args in [("-x",), ("-x", "1"), ("-n", "1", "2")]:
            r = run(args=args, keys="\npc\nexit\n")
            self.assertEqual(r.status, 2, args)
            self.assertIn("Usage: vemonet [platform options] [-n 1|2]", r.stderr.decode(), args)
            self.assertEqual(r.out, "", args)


class ShellTest(SystemTest):
    def test_syntax_errors(self):
        _, text = session(["echo (x)", "echo x)", "cat <", "kill 3 &", "foo", "exit"])
        self.assertEqual(text, "% echo (x)\nshell: misplaced \"(\"\n"
                               "% echo x)\nshell: unbalanced \")\"\n"
                               "% cat <\nshell: no redirect name \n"
                               "% kill 3 &\nshell: illegal redirection\n"
                               "% foo\nshell: cannot open foo\n"
                               "% exit\n" + text[text.index("% exit\n") + 7:])

    def test_a_run_of_redirections_names_one_word(self):
        # Every kind in the run gets the word, however many came first; a
        # redirection followed by anything but a word has no name.
        with tempfile.TemporaryDirectory() as d:
            _, text = session(["more a b > > > ^ a:e", "cat < )", "exit"], drives={"a": d})
            self.assertIn("% more a b > > > ^ a:e\n% cat < )\nshell: no redirect name \n% exit", text)
            with open(os.path.join(d, next(n for n in os.listdir(d) if n.lower() == "e")), "rb") as f:
                self.assertEqual(f.read(), b"usage: more [filename]\r\n")

    def test_quotes_and_continuation(self):
        _, text = session(["echo \"a;b\" 'c d'", "echo 'abc", "def'", "echo", "echo a b", "exit"])
        self.assertTrue(text.startswith(
            "% echo \"a;b\" 'c d'\na;b c d\n"
            "% echo 'abc\n> def'\nabc\ndef\n"
            "% echo\n"
            "% echo a b\na b\n"
            "% exit\n"), text)

    def test_too_many_words_are_refused(self):
        # A console line holds 127 bytes, so the long line comes from a script.
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "long"), "w") as f:
                f.write("echo " + " ".join(["w"] * 130) + "\necho after\n")
            _, text = session(["sh a:long", "exit"], drives={"a": d})
            self.assertIn("% sh a:long\nshell: too many arguments\n% exit", text)

    def test_redirection_writes_dos_text_on_the_drive(self):
        with tempfile.TemporaryDirectory() as d:
            _, text = session(["(echo a; echo b) > a:f", "cat a:f", "echo x ^ a:e > a:o", "exit"],
                              drives={"a": d})
            self.assertIn("% cat a:f\na\nb\n", text)
            with open(os.path.join(d, "F"), "rb") if os.path.exists(os.path.join(d, "F")) else open(os.path.join(d, "f"), "rb") as f:
                self.assertEqual(f.read(), b"a\r\nb\r\n")
            names = {n.lower() for n in os.listdir(d)}
            self.assertIn("e", names)
            self.assertIn("o", names)

    def test_pipeline_prints_the_first_pid(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "two"), "wb") as f:
                f.write(b"a b\r\nc\r\n")
            _, text = session(["cat a:two | wc", "wc < a:two", "exit"], drives={"a": d})
            self.assertRegex(text, r"% cat a:two \| wc\n\[\d+\]\n6 3 2 \n")
            self.assertIn("% wc < a:two\n6 3 2 A:TWO\n".lower(), text.lower())

    def test_wc_counts_past_sixteen_bits(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "big"), "wb") as f:
                f.write(b"abcdefgh\r\n" * 4000)   # 40000 bytes, 36000 read as text
            _, text = session(["wc < a:big", "exit"], drives={"a": d}, timeout=60)
            self.assertIn("% wc < a:big\n36000 4000 4000 A:BIG\n".lower(), text.lower())

    def test_lines_typed_ahead_of_a_sleep_run_before_the_end_of_input_halts(self):
        # The input ends while the first command sleeps and the next lines
        # wait in the console's buffer: they still run, then the system halts.
        for clock in ("virtual", "real"):
            _, text = session(["sleep 1", "echo after", "ps"], extra=["--clock=" + clock])
            self.assertInOrder(text, "% after\n", " current      20 ps ", "-- system halt --")
            self.assertNotIn("after", text.split("-- system halt --")[1], clock)

    def test_lines_typed_ahead_of_a_busy_command_arrive_whole_and_in_order(self):
        # Far more than the console's 128-byte buffer is typed while the
        # first command runs: every line must still arrive whole.
        lines = ["echo line%02d abcdefghijklmnop" % i for i in range(12)]
        for first, args in (("sleep 2", ("-n", "1")), ("ping 10.0.2.2", ())):
            with self.subTest(first=first):
                _, text = session([first] + lines + ["echo END", "exit"], args=args, timeout=90,
                                  extra=["--set=ip address=10.0.2.15"])
                self.assertNotIn("usage", text)
                # What echo printed: the rows without "echo", the prompt cut off.
                said = [row[2:] if row.startswith("% ") else row for row in text.split("\n")
                        if "echo" not in row]
                said = [row for row in said if row.startswith("line") or row == "END"]
                self.assertEqual(said, ["line%02d abcdefghijklmnop" % i for i in range(12)] + ["END"],
                                 text)
                self.assertNotIn("cannot open", text)

    def test_a_headless_pager_takes_no_key_from_the_script(self):
        # help sh is longer than the screen: it does not stop at "--more--"
        # and take the next line's first key as the one that turns the page.
        _, text = session(["help sh", "echo next", "exit"])
        self.assertNotIn("--more--", text)
        self.assertInOrder(text, "sh - the command interpreter\n", "  % sh a:setup\n",
                           "% echo next\nnext\n")

    def test_control_b_detaches_and_control_c_kills(self):
        _, text = session(["sleep 30", "\x02", "ps", "sleep 30", "\x03", "ps", "exit"],
                          extra=["--clock=virtual"])
        m = re.search(r"% sleep 30\n\^B\n\n\[(\d+)\]\n", text)
        self.assertIsNotNone(m, text)
        pid = int(m.group(1))
        first_ps, second_ps = text.split("% ps\n")[1:3]
        self.assertRegex(first_ps, r"\n +%d sleeping +20 sleep " % pid)
        # The second sleep was killed: only the detached one is left.
        self.assertEqual(len(re.findall(r" sleep +\d+ ", second_ps)), 1, second_ps)

    def test_background_pid_only_on_the_terminal(self):
        # A "-c" shell and a script have no terminal to show the pid on; the
        # script must come through whole (past its first 511-byte read).
        with tempfile.TemporaryDirectory() as d:
            lines = ["echo line%02d" % i for i in range(60)]
            with open(os.path.join(d, "bg"), "w") as f:
                f.write("echo first &\n" + "\n".join(lines) + "\n")
            _, text = session(["(echo hi &)", "sh a:bg", "sleep 1 &", "exit"], drives={"a": d})
            before = text.split("% sleep 1 &\n")[0]
            self.assertNotRegex(before, r"\[\d+\]", text)
            self.assertIn("hi\n", before)
            self.assertInOrder(before, "first\n", *[l[5:] + "\n" for l in lines])
            self.assertRegex(text, r"% sleep 1 &\n\[\d+\]\n")

    def test_a_failed_command_before_a_pipe_leaves_no_pipe_to_read(self):
        _, text = session(["kill 3 | wc", "echo after", "exit"])
        self.assertIn("% kill 3 | wc\nshell: illegal redirection\n", text)
        self.assertIn("% echo after\nafter\n", text)

    def test_conflicting_redirections(self):
        _, text = session(["ps > a:x | wc", "exit"])
        self.assertIn("shell: conflicting STDOUT redirection\n", text)


class CommandTest(SystemTest):
    def test_ps_lists_the_system_processes(self):
        _, text = session(["ps", "ps sh", "ps shel", "exit"])
        self.assertIn("% ps\n id state      prio name     memory   time\n", text)
        self.assertRegex(text, r"\n  0 ready         0 \*\*NULL\*\*      0 +\d+\n")
        self.assertRegex(text, r"\n +\d+ receiving  1000 \*BUTLER\*   1024 +\d+\n")
        self.assertIn("% ps shel\n id state      prio name     memory   time\n% exit", text)

    def test_help_lays_the_commands_out_in_eight_rows(self):
        _, text = session(["help", "exit"])
        block = text.split("% help\n", 1)[1].split("% exit", 1)[0]
        self.assertTrue(block.startswith(
            "\n  PCVemo Version 7.9 PC (1-May-96) PktDrv      Usage: help [command]\n\n"), block)
        rows = [l for l in block.split("\n")[3:] if l.strip()]
        self.assertEqual(len(rows), 8)
        self.assertTrue(rows[0].startswith("  arp      color    edit     man"), rows[0])
        self.assertEqual(rows[7].rstrip(), "  close    echo     kill     ping     rm       snmp     timerq")

    def test_help_shows_a_page(self):
        _, text = session(["help ps", "help nosuch", "exit"])
        self.assertIn("% help ps\nps - list the processes\n", text)
        self.assertIn("more: ../src/shell/nosuch.doc not found\n", text)

    def test_the_help_drive_holds_the_pages_alone(self):
        _, text = session(["more z:/shell.cpp", "more z:/CMakeLists.txt", "more z:/ps.doc", "exit"])
        self.assertIn("% more z:/shell.cpp\nmore: z:/shell.cpp not found\n", text)
        self.assertIn("% more z:/CMakeLists.txt\nmore: z:/CMakeLists.txt not found\n", text)
        self.assertIn("% more z:/ps.doc\nps - list the processes\n", text)

    def test_help_from_any_folder_and_from_a_moved_copy(self):
        # The pages are found beside the program, wherever it was started
        # from and wherever its folder was copied to.
        with tempfile.TemporaryDirectory() as tmp:
            built = os.path.abspath(VEMONET)
            moved = os.path.join(tmp, "elsewhere", "bin")
            os.makedirs(moved)
            shutil.copy2(built, moved)
            shutil.copytree(os.path.join(os.path.dirname(built), "help"), os.path.join(moved, "help"))
            for program in (built, os.path.join(moved, "vemonet")):
                _, text = session(["help ps", "exit"], program=program, cwd=tmp)
                self.assertIn("% help ps\nps - list the processes\n", text, program)

    def test_devs_mount_pipstat_memstat(self):
        _, text = session(["devs", "mount", "pipstat", "memstat", "exit"])
        self.assertIn("Num Device     mdev port ivec ovec   ioblk   refct\n"
                      "--- ---------  ---- ---- ---- ---- --------- -----\n", text)
        self.assertRegex(text, r"\n 0\. tty           0 0000 0109 0000 [0-9a-f]{4}:[0-9a-f]{4}    -1\n")
        self.assertIn("\n57. pipe          0 0000 0000 0000 0000:0000    -1\n", text)
        # The TCP slots are counted, from 0.
        for dev in range(37, 45):
            self.assertRegex(text, r"\n%d\.  +%d 0000 0000 0000 [0-9a-f]{4}:[0-9a-f]{4}     0\n"
                             % (dev, dev - 37))
        self.assertIn('"console                 " -> (tty         ) ""\n', text)
        self.assertIn('"                        " -> (dos         ) ""\n', text)
        self.assertIn("pipe 1 dev 59 state 0 wpid -1 rpid -1 asem 0 ssem 1 data 0\n", text)
        self.assertRegex(text, r"% memstat\n +\d+ total memory\n +\d+ holes?\n")

    def test_date_format(self):
        _, text = session(["date", "time", "date x", "exit"])
        self.assertRegex(text, r"% date\n(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) [ \d]\d \d{4} [ \d]\d:\d\d:\d\d\n")
        self.assertIn("% date x\nUsage: date\n", text)

    def test_usage_messages(self):
        cases = [("sleep", "Usage: sleep delay\n"), ("kill", "Usage: kill pid\n"),
                 ("pmem", "Usage: pmem pid\n"), ("devs x", "Usage: devs\n"),
                 ("memstat x", "Usage: memstat\n"), ("mv a", "Usage: mv file tofile\n"),
                 ("cp a", "usage: cp [-b] source dest\n"), ("more a b", "usage: more [filename]\n"),
                 ("close 0", "close: bad device number 0\n"), ("kill 99", "kill: bad pid 99\n"),
                 ("butler x", "Usage: butler\n"), ("window", "Usage: window border [attr] name\n       window close name\n"),
                 ("unmount", "Usage: unmount name\n"), ("help a b", "Usage: help [command]\n"),
                 ("ping", "usage: ping host [size]\n")]
        _, text = session([c for c, _ in cases] + ["exit"])
        for cmd, msg in cases:
            self.assertIn("% " + cmd + "\n" + msg, text)

    def test_shell_close_is_a_border_not_the_close_form(self):
        _, text = session(["window #0,0:79,10 wht/blu w1", "shell close w1", "mount", "exit"])
        self.assertIn("% shell close w1\nwindow: could not create new window"
                      "shell: could not open shell window\n", text)
        self.assertRegex(text.split("% mount\n")[1], r'"w1 +" -> \(w1 +\) ""\n')

    def test_dos_halts(self):
        r, text = session(["dos", "echo never"])
        self.assertInOrder(r.out, "% dos\n", "-- system halt --")
        self.assertNotIn("never\n", text.split("-- system halt --")[0].replace("echo never", ""))
