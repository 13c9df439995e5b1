"""What the bench scripts share: the interop bed, a Linux peer behind a link
of the same kind as the system's, and the machine-readable result line.

    import benchlib
    with benchlib.B.Bed() as bed, benchlib.PeerLink(bed) as peer:
        peer.spawn(["snmpd", ...])        # runs in the peer's own namespace
        bed.run(["snmpget", ..., peer.addr, ...])   # reached over the veth pair
    benchlib.result("figure", system, peer, unit="/s", better="higher", how="...")

The client programs run in the bed's namespace.  The system sits behind the
TAP device there (B.GUEST_ADDR); the Linux peer sits in a second namespace
behind a veth pair (PeerLink.addr), so both are one link away and neither is
reached by local delivery."""
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "interop"))
os.environ.setdefault("VEMONET", os.path.join(ROOT, "build", "bin", "vemonet"))
import bed as B  # noqa: E402

LINK_HOST = "10.79.0.1"    # the bed's end of the veth pair
LINK_PEER = "10.79.0.2"    # the peer's end, in its own namespace


class PeerLink:
    """A second namespace joined to the bed's by a veth pair."""

    def __init__(self, bed):
        self.bed = bed
        self.ns = bed.ns + "-p"
        self.addr = LINK_PEER
        self.host = LINK_HOST

    def __enter__(self):
        subprocess.run(["ip", "netns", "add", self.ns], check=True, timeout=10)
        try:
            self.bed.run(["ip", "link", "add", "vb0", "type", "veth", "peer", "name", "vb1",
                          "netns", self.ns])
            self.bed.run(["ip", "addr", "add", LINK_HOST + "/24", "dev", "vb0"])
            self.bed.run(["ip", "link", "set", "vb0", "up"])
            for cmd in (["ip", "addr", "add", LINK_PEER + "/24", "dev", "vb1"],
                        ["ip", "link", "set", "vb1", "up"], ["ip", "link", "set", "lo", "up"]):
                self.run(cmd)
            self.bed.run(["ping", "-c", "2", "-W", "2", LINK_PEER], timeout=30)
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def run(self, argv, timeout=20, check=True, **kw):
        """One command inside the peer's namespace, bounded in time."""
        return B.netns_run(self.ns, argv, timeout, check, **kw)

    def spawn(self, argv, **kw):
        """A long-running peer in the peer's namespace, stopped with the bed."""
        return B.netns_spawn(self.ns, argv, self.bed.procs, **kw)

    def close(self):
        # The peer's processes go first (the bed stops them by pid), then the link.
        for p in reversed(self.bed.procs):
            if p.args[:4] == ["ip", "netns", "exec", self.ns]:
                B.stop_process(p)
        subprocess.run(["ip", "netns", "del", self.ns], capture_output=True, timeout=10)


def result(figure, system, peer, unit, better, how, peer_name=""):
    """Print one figure in the form bench/run reads: BENCH and a JSON object."""
    print("BENCH " + json.dumps({"figure": figure, "system": system, "peer": peer,
                                 "unit": unit, "better": better, "how": how,
                                 "peer_name": peer_name}), flush=True)
