"""--trace=FILE: the timeline written at halt as trace-event JSON."""
import json
import os
import re
import signal
import socket
import subprocess
import tempfile
import time

from vemo import SystemTest, VEMONET, session

PIPELINE = ["cat a:big.txt | wc", "sleep 1", "ps"]


def big_drive():
    d = tempfile.mkdtemp()
    with open(os.path.join(d, "big.txt"), "w") as f:
        f.write("".join("line %d of the big file\n" % i for i in range(150)))
    return d


def traced(tmp, name, extra=(), commands=PIPELINE, drive=None):
    path = os.path.join(tmp, name)
    r, text = session(commands, drives={"a": drive or big_drive()},
                      extra=["--clock=virtual", "--trace=" + path, *extra])
    with open(path, "rb") as f:
        raw = f.read()
    return r, text, raw, json.loads(raw)


def tracks(doc):
    return {e["tid"]: e["args"]["name"] for e in doc["traceEvents"]
            if e["ph"] == "M" and e["name"] == "thread_name"}


class TraceFileTest(SystemTest):
    def test_pipeline_session(self):
        tmp = tempfile.mkdtemp()
        drive = big_drive()
        r, text, raw, doc = traced(tmp, "one.json", drive=drive)
        self.assertEqual(r.status, 0, r.out)
        self.assertIn("3640 900 150", text)
        events = doc["traceEvents"]
        other = doc["otherData"]
        self.assertEqual(other["dropped"], 0)
        names = tracks(doc)

        # Every slice of running time lies on a named track, and every
        # process that ran is there under its name.
        slices = [e for e in events if e["ph"] == "X"]
        ran = {names[e["tid"]].split(" (pid")[0] for e in slices}
        for proc in ("**NULL**", "*BUTLER*", "*TTYI*", "*TTYO*", "xmain", "cat", "wc", "sleep", "ps"):
            self.assertIn(proc, ran)
        for e in slices:
            self.assertIn(e["tid"], names)
            self.assertTrue(names[e["tid"]].startswith(e["name"] + " (pid "), (e, names[e["tid"]]))

        # One slice ends at each switch, the last one at the halt; the count
        # is the kernel's own.
        switches = [e for e in slices if e["args"]["out"] != "running at halt"]
        self.assertEqual(len(switches), other["kernel_switches"])
        self.assertEqual(len(switches), other["switches"])
        self.assertGreater(len(switches), 300)   # the pipe hands over byte by byte
        reasons = {re.sub(r"\d+", "N", e["args"]["out"]) for e in switches}
        self.assertTrue({"preempted", "blocked on semaphore N", "waits for a message", "slept",
                         "died"} <= reasons, reasons)
        sleeper = [e for e in switches if e["name"] == "sleep" and e["args"]["out"] == "slept"]
        self.assertEqual(len(sleeper), 1)

        # On a track, time moves forward and slices do not overlap.
        bytid = {}
        for e in slices:
            bytid.setdefault(e["tid"], []).append(e)
        for tid, ss in bytid.items():
            for a, b in zip(ss, ss[1:]):
                self.assertLessEqual(a["ts"] + a["dur"], b["ts"] + 1e-9, names[tid])

        # Interrupts are instants by vector; every wake-up flow has both ends,
        # the finish on the woken process's track at its switch-in.
        intr = [e for e in events if e["ph"] == "i" and e["tid"] == 1]
        self.assertTrue(any(e["name"] == "timer" and e["args"]["vector"] == 8 for e in intr))
        self.assertTrue(any(e["name"] == "keyboard return" for e in intr))
        starts = {e["id"]: e for e in events if e["ph"] == "s"}
        ends = {e["id"]: e for e in events if e["ph"] == "f"}
        self.assertGreater(len(starts), 100)
        self.assertEqual(set(starts), set(ends))
        slice_at = {(e["tid"], e["ts"]) for e in slices}
        for i, f in ends.items():
            self.assertIn((f["tid"], f["ts"]), slice_at)
            self.assertLessEqual(starts[i]["ts"], f["ts"])
        self.assertTrue(any(e["name"].startswith("semsignal ") for e in events if e["ph"] == "i"))
        self.assertTrue(any(e["name"].startswith("send to ") for e in events if e["ph"] == "i"))

        # The same session gives the same file.
        raw2 = traced(tmp, "two.json", drive=drive)[2]
        self.assertEqual(raw, raw2)

    def test_full_ring_keeps_the_newest_events(self):
        tmp = tempfile.mkdtemp()
        full = traced(tmp, "full.json")[3]
        r, _, _, small = traced(tmp, "small.json", extra=["--set=trace events=512"])
        self.assertEqual(len([e for e in small["traceEvents"] if e["ph"] != "M"]) > 0, True)
        other = small["otherData"]
        self.assertEqual(other["events"], 512)
        self.assertEqual(other["dropped"], full["otherData"]["events"] - 512)
        self.assertIn("the oldest %d were dropped" % other["dropped"], r.stderr.decode())
        # The newest: the tail of the full trace's events (the flows aside).
        def tail(doc):
            return [e for e in doc["traceEvents"] if e["ph"] in ("i",)][-50:]
        self.assertEqual(tail(small), tail(full))
        # Processes whose creation was overwritten keep their names.
        self.assertEqual(set(tracks(small).values()), set(tracks(full).values()))

    def test_sigterm_writes_the_trace(self):
        tmp = tempfile.mkdtemp()
        path = os.path.join(tmp, "term.json")
        p = subprocess.Popen([VEMONET, "--headless", "--trace=" + path, "-n", "1"],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            p.stdin.write(b"\npc\nsleep 100\n")
            p.stdin.flush()
            time.sleep(1.5)
            p.send_signal(signal.SIGTERM)
            p.communicate(timeout=15)
        finally:
            if p.poll() is None:
                p.kill()
        self.assertEqual(p.returncode, 128 + signal.SIGTERM)
        with open(path) as f:
            doc = json.load(f)
        self.assertEqual(doc["otherData"]["clock"], "real")
        self.assertIn("sleep", {n.split(" (pid")[0] for n in tracks(doc).values()})
        ts = [e["ts"] for e in doc["traceEvents"] if e["ph"] == "X"]
        self.assertGreater(max(ts), 1e6)   # more than a second of real time, in microseconds

    def test_unwritable_paths_are_refused_at_start(self):
        tmp = tempfile.mkdtemp()
        for path, why in ((tmp, "is a directory"),
                          (os.path.join(tmp, "none", "t.json"), "no such directory"),
                          ("", "empty name")):
            r = subprocess.run([VEMONET, "--headless", "--trace=" + path], input=b"",
                               capture_output=True, timeout=20)
            self.assertEqual(r.returncode, 2, path)
            self.assertIn("cannot write trace", r.stderr.decode())
            self.assertIn(why, r.stderr.decode())
            self.assertEqual(r.stdout, b"")
        for bad in ("0", "many", "-5"):
            r = subprocess.run([VEMONET, "--headless", "--set=trace events=" + bad], input=b"",
                               capture_output=True, timeout=20)
            self.assertEqual(r.returncode, 2, bad)
            self.assertIn("trace events %s is not a number" % bad, r.stderr.decode())


class TraceNetworkTest(SystemTest):
    def test_tcp_states_and_frames(self):
        from vemo import Machine
        probe = socket.socket()
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
        probe.close()
        path = os.path.join(tempfile.mkdtemp(), "tcp.json")
        m = Machine([VEMONET, "--headless", "--forward=tcp:%d:7" % port,
                     "--set=ip address=10.0.2.15", "--trace=" + path])
        self.addCleanup(m.stop)
        m.login(timeout=60)
        with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
            s.sendall(b"hello\n")
            got = b""
            while len(got) < 6:
                part = s.recv(100)
                if not part:
                    break
                got += part
        self.assertEqual(got, b"hello\n")
        time.sleep(1)   # the close's last segments
        self.assertEqual(m.halt(), 0)
        with open(path) as f:
            doc = json.load(f)
        names = [e["name"] for e in doc["traceEvents"] if e["ph"] == "i" and e["tid"] == 3]
        tcb = next(n.split(":")[0] for n in names if n.endswith("-> SYNRCVD"))
        mine = [n.split(": ")[1] for n in names if n.startswith(tcb + ":")]
        self.assertInOrder(" ".join(mine), "CLOSED -> SYNRCVD", "SYNRCVD -> ESTABLISHED",
                           "ESTABLISHED -> CLOSEWAIT")
        frames = [e["name"] for e in doc["traceEvents"] if e["ph"] == "i" and e["tid"] == 2]
        self.assertTrue(any(f.startswith("frame in 0800") for f in frames), frames)
        self.assertTrue(any(f.startswith("frame out 0800") for f in frames), frames)
