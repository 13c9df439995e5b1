#!/usr/bin/env python3
"""NULL-procedure calls per second from one libtirpc client (rpc_peer_client)
to our server on the bed (vemonet_rpcpeer on a TAP device in a namespace of
its own), next to the same client against a libtirpc server on Linux
(rpc_peer_server with rpcbind) in the same run, in a second namespace behind
a veth pair, so both servers are one link away from the client.  Needs root.
The last line is machine-readable (see bench/run).

    bench/rpc/null_calls.py [BUILD_DIR] [CALLS]
"""
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
CALLS = sys.argv[2] if len(sys.argv) > 2 else "2000"
BIN = os.path.join(BUILD, "bin")
os.environ.setdefault("VEMONET", os.path.join(BIN, "vemonet"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
import benchlib  # noqa: E402
from benchlib import B  # noqa: E402


def rate(bed, host):
    r = bed.run([os.path.join(BIN, "rpc_peer_client"), host, "bench", CALLS], check=False,
                timeout=300)
    if r.returncode != 0:
        raise SystemExit("client against %s failed: %s%s" % (host, r.stdout, r.stderr))
    print("  %-22s %s" % (host, r.stdout.strip()))
    return float(r.stdout.split()[-2])


def main():
    why = B.namespaces_allowed()
    if why:
        raise SystemExit("null_calls: " + why)
    with B.Bed() as bed, benchlib.PeerLink(bed) as peer:
        argv = ["ip", "netns", "exec", bed.ns, os.path.join(BIN, "vemonet_rpcpeer"), "--headless",
                "--net=tap:" + bed.tap, "--set=ip address=" + B.GUEST_ADDR,
                "--set=default gateway=" + B.HOST_ADDR]
        m = B.Machine(argv)
        bed.procs.append(m.proc)
        m.login(timeout=60)
        script = ("mount -t tmpfs tmpfs /run && mkdir -p /run/rpcbind && (rpcbind -f -w &) && "
                  "sleep 0.5 && exec " + os.path.join(BIN, "rpc_peer_server"))
        peer.spawn(["unshare", "-m", "--propagation", "private", "sh", "-c", script])
        deadline = time.monotonic() + 10
        while bed.run(["rpcinfo", "-u", peer.addr, str(0x20000099), "1"],
                      check=False).returncode != 0:
            if time.monotonic() > deadline:
                raise SystemExit("the Linux server did not register")
            time.sleep(0.2)
        print("NULL calls, %s per run, one libtirpc client over UDP:" % CALLS)
        ours = rate(bed, B.GUEST_ADDR)
        linux = rate(bed, peer.addr)
        print("  ours / Linux: %.3g" % (ours / linux))
        benchlib.result("RPC NULL calls/s", ours, linux, "/s", "higher",
                        "%s NULL calls over UDP, one libtirpc client; peer rpc_peer_server "
                        "(libtirpc) over veth" % CALLS, "libtirpc server")


if __name__ == "__main__":
    main()
