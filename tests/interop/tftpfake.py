"""A TFTP server that misbehaves on purpose, for the client's bad-input
tests: it answers one read request on HOST:69 the way the scenario says,
prints what it received, and ends (every wait bounded).

    python3 tftpfake.py HOST SCENARIO [OTHER]

OTHER is a second address of this host, for the scenario "forged" (a first
answer from another host).
"""
import socket
import struct
import sys

DATA, ACK, ERROR = 3, 4, 5


def data(block, payload):
    return struct.pack("!HH", DATA, block) + payload


def main():
    host, scenario = sys.argv[1], sys.argv[2]
    other_host = sys.argv[3] if len(sys.argv) > 3 else host
    listen = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    listen.bind((host, 69))
    listen.settimeout(30)
    req, peer = listen.recvfrom(600)
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 0))
    s.settimeout(3)
    got = []

    def expect():
        try:
            pkt, who = s.recvfrom(600)
        except socket.timeout:
            got.append("none")
            return None
        op, num = struct.unpack("!HH", pkt[:4])
        got.append("%s%d" % ({ACK: "ack", ERROR: "error"}.get(op, "op%d" % op), num))
        return op, num

    first = b"A" * 512

    def intruder(sender_host, packet, label):
        """packet from another address or port; what came back to it."""
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((sender_host, 0))
        other.settimeout(3)
        other.sendto(packet, peer)
        try:
            pkt, _ = other.recvfrom(600)
            got.append("%s-got-error%d" % (label, struct.unpack("!HH", pkt[:4])[1]))
        except socket.timeout:
            got.append("%s-got-nothing" % label)

    if scenario == "duplicate":
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(data(1, first), peer)      # the same block again: as if ACK 1 was lost
        expect()                             # so ACK 1 comes again
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "old":
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(data(7, b"stray"), peer)   # a block out of the transfer
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "oversize":
        s.sendto(data(1, b"B" * 513), peer)
        expect()
    elif scenario == "otherport":
        s.sendto(data(1, first), peer)
        expect()
        intruder(host, data(2, b"intruder"), "intruder")
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "forged":
        # Before the server's first answer, another host answers the request.
        intruder(other_host, data(1, b"forged"), "forger")
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "errorstranger":
        # An error from another port must not end the transfer.
        s.sendto(data(1, first), peer)
        expect()
        intruder(host, struct.pack("!HH", ERROR, 0) + b"stop\0", "intruder")
        s.sendto(data(2, b"end"), peer)
        expect()
    elif scenario == "errormid":
        s.sendto(data(1, first), peer)
        expect()
        s.sendto(struct.pack("!HH", ERROR, 3) + b"\0", peer)
    elif scenario == "short":
        s.sendto(b"\0\3", peer)
        expect()
    elif scenario == "flood":
        # Block 1, then strays every 0.1 s instead of block 2: the client
        # must still time out on its one wait and send ACK 1 again.
        s.sendto(data(1, first), peer)
        expect()
        s.settimeout(0.1)
        resent = False
        for _ in range(300):
            s.sendto(data(9, b"stray"), peer)
            try:
                pkt, _ = s.recvfrom(600)
                if struct.unpack("!HH", pkt[:4]) == (ACK, 1):
                    resent = True
                    break
            except socket.timeout:
                pass
        got.append("resent" if resent else "not-resent")
        s.settimeout(3)
        s.sendto(data(2, b"end"), peer)
        expect()
    print(" ".join(got), flush=True)


if __name__ == "__main__":
    main()
