"""A name server that lies on purpose, for the resolver's forged-reply
tests: it listens on HOST:53 until stopped, and for each query sends what
the scenario of the asked name says, forgeries first and the true answer
(if any) last.  Every query it reads is logged to LOG as "type name id
port" lines.

    python3 dnsfake.py HOST LOG

Names (all under ex.):
  wrongid.ex    another identifier, the right one from another port, the
                right one for another question, the query echoed back, then
                the true answer 10.77.0.50
  cname.ex      an alias to target.ex, a record for another name, then
                target.ex's address 10.77.0.51, all in one reply
  dangling.ex   an alias and nothing else (its label bytes look like an
                address)
  other.ex      one answer, for evil.ex
Everything else, reverse lookups included: name error.
"""
import socket
import struct
import sys

A, CNAME, IN = 1, 5, 1


def labels(name):
    out = b""
    for part in name.split("."):
        if part:
            out += bytes([len(part)]) + part.encode()
    return out + b"\0"


def question(msg):
    """The question's name, type, class and the offset after it."""
    at, parts = 12, []
    while msg[at]:
        n = msg[at]
        parts.append(msg[at + 1:at + 1 + n].decode("ascii", "replace"))
        at += 1 + n
    qtype, qclass = struct.unpack("!HH", msg[at + 1:at + 5])
    return ".".join(parts).lower(), qtype, qclass, at + 5


def rr(owner, rtype, rdata):
    return owner + struct.pack("!HHIH", rtype, IN, 60, len(rdata)) + rdata


def reply(query, qend, answers, ident=None, flags=0x8180, rcode=0):
    ident = struct.unpack("!H", query[:2])[0] if ident is None else ident
    head = struct.pack("!HHHHHH", ident, flags | rcode, 1, len(answers), 0, 0)
    return head + query[12:qend] + b"".join(answers)


def addr(text):
    return socket.inet_aton(text)


def main():
    host, log = sys.argv[1], sys.argv[2]
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((host, 53))
    side = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    side.bind((host, 0))
    qname = b"\xc0\x0c"   # a pointer to the question's name
    while True:
        msg, peer = s.recvfrom(2048)
        name, qtype, _, qend = question(msg)
        ident = struct.unpack("!H", msg[:2])[0]
        with open(log, "a") as f:
            f.write("%d %s %d %d\n" % (qtype, name, ident, peer[1]))
        sends = []
        if qtype == A and name == "wrongid.ex":
            true = rr(qname, A, addr("10.77.0.50"))
            forged = rr(qname, A, addr("10.66.0.1"))
            sends.append((s, reply(msg, qend, [forged], ident=ident ^ 0x5555)))
            sends.append((side, reply(msg, qend, [forged])))
            other = msg[:12] + labels("wrongie.ex") + msg[qend - 4:qend]
            sends.append((s, reply(other, qend, [forged])))
            sends.append((s, msg))
            sends.append((s, reply(msg, qend, [true])))
        elif qtype == A and name == "cname.ex":
            target = labels("target.ex")
            sends.append((s, reply(msg, qend, [rr(qname, CNAME, target),
                                               rr(labels("evil.ex"), A, addr("10.66.0.2")),
                                               rr(target, A, addr("10.77.0.51"))])))
        elif qtype == A and name == "dangling.ex":
            sends.append((s, reply(msg, qend, [rr(qname, CNAME, b"\x3fccc" + qname)])))
        elif qtype == A and name == "other.ex":
            sends.append((s, reply(msg, qend, [rr(labels("evil.ex"), A, addr("10.66.0.3"))])))
        else:
            sends.append((s, reply(msg, qend, [], rcode=3)))
        for sock, data in sends:
            sock.sendto(data, peer)


if __name__ == "__main__":
    main()
