// tftp.cpp - the TFTP client: one file between the host and a server, in
// octet mode, strictly lock-step (one packet outstanding).
//
// The slot runs in header mode with timed reads: every record starts with a
// dghdr.  The first answer must come from the server's address (from any
// port: the server picks its transfer port); after it the send buffer's
// dghdr holds that port, and only datagrams from that address and port
// belong to the transfer.  Anyone else is told "Unknown transfer ID" and
// passed over, within the same wait: strays never stretch a wait, so a
// stream of them cannot hold the transfer for ever.  A get makes its local
// file only when the first block has come, so a refused or unanswered
// request leaves no file behind (and truncates none).

#include <cstring>

#include "../net_local.h"
#include "apps_local.h"
#include "dev/print.h"
#include "devices.h"
#include "kernel/kernel.h"
#include "kernel/mem.h"
#include "net/dns.h"
#include "net/udp.h"

namespace vemo {

namespace {

constexpr int TFTP_PORT = 69;
constexpr int TFTP_HDR = 4;
constexpr int TFTP_BUFLEN = TFTP_DGHDR + TFTP_HDR + TFTP_BLOCK;   // 524
constexpr int TFTP_ERRBUF = 2008;
constexpr int TFTP_TRIES = 5;   // one send and at most four resends
constexpr int TFTP_WAIT = UDP_TIMEOUT;   // ticks of one wait for an answer

// Is the record at a from the peer whose address heads b?  The port counts
// only once it is known.
bool frompeer(const char *a, const char *b, bool portknown) {
    dghdr x, y;
    std::memcpy(&x, a, sizeof x);
    std::memcpy(&y, b, sizeof y);
    return std::memcmp(x.dg_faddr.b, y.dg_faddr.b, IP_ALEN) == 0 &&
           (!portknown || x.dg_fport == y.dg_fport);
}

// The transfer's peer sent what TFTP does not allow: it is told so (the
// record at rbuf names it) and the transfer ends.
int illegal(int slot, const char *rbuf) {
    char to[TFTP_DGHDR];
    std::memcpy(to, rbuf, TFTP_DGHDR);
    tftperror(slot, to, 4, "Illegal TFTP operation");
    dwrite(STDERR, "illegal TFTP packet\n");
    return SYSERR;
}

}  // namespace

unsigned tftpget16(const char *p) {
    return (static_cast<unsigned char>(p[0]) << 8) | static_cast<unsigned char>(p[1]);
}

int tftpcheck(const char *pkt, int len, int opcode, int block, const char **errtext) {
    if (len < TFTP_HDR)
        return TFTP_ILLEGAL;
    unsigned op = tftpget16(pkt);
    if (op == TFTP_ERROR) {
        *errtext = nullptr;
        unsigned code = tftpget16(pkt + 2);
        if (code == 0)
            *errtext = pkt + TFTP_HDR;   // the caller made the text end within len
        return -static_cast<int>(code) - 100;
    }
    if (static_cast<int>(op) == opcode && static_cast<int>(tftpget16(pkt + 2)) == (block & 0xFFFF))
        return TFTP_MATCH;
    return TFTP_OTHER;
}

int tftperror(int slot, const char *sbuf, int code, const char *text) {
    char *b = getblk(TFTP_ERRBUF);
    if (!b)
        return SYSERR;
    std::memcpy(b, sbuf, TFTP_DGHDR);
    put16(b + TFTP_DGHDR, TFTP_ERROR);
    put16(b + TFTP_DGHDR + 2, static_cast<unsigned>(code));
    int n = static_cast<int>(std::strlen(text));
    if (n > 511)
        n = 511;
    std::memcpy(b + TFTP_DGHDR + TFTP_HDR, text, n);
    b[TFTP_DGHDR + TFTP_HDR + n] = '\0';
    int r = write(slot, b, TFTP_HDR + n + 1);
    freeblk(b, TFTP_ERRBUF);
    return r == SYSERR ? SYSERR : OK;
}

int tftpxfer(int slot, char *sbuf, int slen, char *rbuf, int rmax, int opcode, int block,
             bool peerknown) {
    if (write(slot, sbuf, slen) == SYSERR) {
        dwrite(STDERR, "error writing to UDP port\n");
        return SYSERR;
    }
    int timeouts = 0;
    std::uint32_t start = tickcount;
    for (;;) {
        int left = ticksleft(start, TFTP_WAIT);
        int n = TIMEOUT;
        if (left > 0) {
            control(slot, UC_SETTIMEOUT, left);
            // One byte more than a packet may hold, so an oversized one shows.
            n = read(slot, rbuf, rmax + TFTP_DGHDR + 1);
        }
        if (n == TIMEOUT) {
            if (++timeouts == TFTP_TRIES) {
                dprint(STDERR, "timeout on %s of block #%d\n", opcode == TFTP_ACK ? "ack" : "read",
                       block);
                return SYSERR;
            }
            if (write(slot, sbuf, slen) == SYSERR) {
                dwrite(STDERR, "error writing to UDP port\n");
                return SYSERR;
            }
            start = tickcount;
            continue;
        }
        if (n == SYSERR || n < 0) {
            dprint(STDERR, "error reading block #%d\n", block);
            return SYSERR;
        }
        // A datagram from anyone but the transfer's peer is not ours: the
        // sender is told so, and the wait goes on.
        if (!frompeer(rbuf, sbuf, peerknown)) {
            char tmp[TFTP_DGHDR];
            std::memcpy(tmp, rbuf, TFTP_DGHDR);
            tftperror(slot, tmp, 5, "Unknown transfer ID");
            continue;
        }
        char *pkt = rbuf + TFTP_DGHDR;
        int len = n;
        pkt[len] = '\0';   // ends an error text cut short; the buffer has room
        const char *text = nullptr;
        int c = tftpcheck(pkt, len, opcode, block, &text);
        if (c == TFTP_ILLEGAL)
            return illegal(slot, rbuf);
        if (c <= -100) {
            if (text)
                dprint(STDERR, "%s\n", text);
            else
                dprint(STDERR, "Received error #%d\n", -c - 100);
            return SYSERR;
        }
        if (c == TFTP_MATCH) {
            if (opcode == TFTP_DATA && len > TFTP_HDR + TFTP_BLOCK)
                return illegal(slot, rbuf);
            return n;
        }
        // The block before the awaited one, again: the server did not hear
        // our ACK and sent the block once more.  The ACK goes again (the
        // send buffer holds it), or a lost ACK would stall the transfer
        // until the server gave up.  A repeated ACK is not answered: the
        // DATA it would resend is on its way already.
        if (opcode == TFTP_DATA && peerknown && len >= TFTP_HDR &&
            tftpget16(pkt) == TFTP_DATA && tftpget16(pkt + 2) == ((block - 1) & 0xFFFF)) {
            if (write(slot, sbuf, slen) == SYSERR) {
                dwrite(STDERR, "error writing to UDP port\n");
                return SYSERR;
            }
            continue;
        }
        // any other duplicate or stray packet: wait again, no resend, no
        // time-out counted
    }
}

namespace {

struct tftpjob {
    int slot = SYSERR;
    char *sbuf = nullptr, *rbuf = nullptr;
    int file = SYSERR;
    ~tftpjob() {
        if (file != SYSERR)
            close(file);
        if (sbuf)
            freeblk(sbuf, TFTP_BUFLEN + 2);
        if (rbuf)
            freeblk(rbuf, TFTP_BUFLEN + 2);
    }
};

int tftpget(tftpjob &j, int reqlen, const char *local) {
    int n = tftpxfer(j.slot, j.sbuf, reqlen, j.rbuf, TFTP_HDR + TFTP_BLOCK, TFTP_DATA, 1, false);
    if (n == SYSERR) {
        dwrite(STDERR, "tftp: connection error\n");
        return SYSERR;
    }
    std::memcpy(j.sbuf, j.rbuf, TFTP_DGHDR);
    // The first block is here: now the local file is made (or emptied).
    j.file = open(STDIODEV, local, reinterpret_cast<devarg>("wb"));
    if (j.file == SYSERR) {
        dprint(STDERR, "tftp: %s: file access error\n", local);
        tftperror(j.slot, j.sbuf, 2, "Access violation");
        return SYSERR;
    }
    for (int b = 1;; b++) {
        int data = n - TFTP_HDR;
        if (data > 0 && write(j.file, j.rbuf + TFTP_DGHDR + TFTP_HDR, data) != data) {
            dwrite(STDERR, "tftp: error writing file\n");
            tftperror(j.slot, j.sbuf, 0, "Disk write error.");
            return SYSERR;
        }
        put16(j.sbuf + TFTP_DGHDR, TFTP_ACK);
        put16(j.sbuf + TFTP_DGHDR + 2, static_cast<unsigned>(b));
        if (data < TFTP_BLOCK)
            return write(j.slot, j.sbuf, TFTP_HDR) == SYSERR ? SYSERR : OK;
        n = tftpxfer(j.slot, j.sbuf, TFTP_HDR, j.rbuf, TFTP_HDR + TFTP_BLOCK,
                     TFTP_DATA, b + 1, true);
        if (n == SYSERR) {
            dwrite(STDERR, "tftp: connection error\n");
            return SYSERR;
        }
    }
}

int tftpput(tftpjob &j, int reqlen, const char *local) {
    j.file = open(STDIODEV, local, reinterpret_cast<devarg>("rbo"));
    if (j.file == SYSERR) {
        dprint(STDERR, "tftp: %s: file access error\n", local);
        return SYSERR;
    }
    int n = tftpxfer(j.slot, j.sbuf, reqlen, j.rbuf, TFTP_BLOCK, TFTP_ACK, 0, false);
    if (n == SYSERR) {
        dwrite(STDERR, "tftp: connection error\n");
        return SYSERR;
    }
    std::memcpy(j.sbuf, j.rbuf, TFTP_DGHDR);
    for (int b = 1;; b++) {
        char *data = j.sbuf + TFTP_DGHDR + TFTP_HDR;
        int got = 0;
        while (got < TFTP_BLOCK) {
            int r = read(j.file, data + got, TFTP_BLOCK - got);
            if (r == EOF || r == 0)
                break;
            if (r < 0) {
                dwrite(STDERR, "tftp: error reading file\n");
                tftperror(j.slot, j.sbuf, 0, "Disk read error.");
                return SYSERR;
            }
            got += r;
        }
        put16(j.sbuf + TFTP_DGHDR, TFTP_DATA);
        put16(j.sbuf + TFTP_DGHDR + 2, static_cast<unsigned>(b));
        if (tftpxfer(j.slot, j.sbuf, TFTP_HDR + got, j.rbuf, TFTP_BLOCK, TFTP_ACK, b,
                     true) == SYSERR)
            return SYSERR;
        if (got < TFTP_BLOCK)
            return OK;
    }
}

}  // namespace

int cmd_tftp(int argc, char **argv) {
    bool get = argc >= 2 && std::strcmp(argv[1], "get") == 0;
    bool put = argc >= 2 && std::strcmp(argv[1], "put") == 0;
    if ((argc != 4 && argc != 5) || (!get && !put)) {
        dwrite(STDERR, "usage: tftp {put | get} ipaddr srcname [destname]\n");
        return SYSERR;
    }
    const char *src = argv[3];
    const char *dst = argc == 5 ? argv[4] : argv[3];
    const char *remote = get ? src : dst;
    const char *local = get ? dst : src;
    // A remote name that does not fit one request packet cannot be asked for.
    if (std::strlen(remote) > TFTP_BLOCK - 8) {
        dwrite(STDERR, "tftp: file name too long\n");
        return SYSERR;
    }
    ipaddr host;
    if (name2addr(host, argv[2]) == SYSERR) {
        dprint(STDERR, "tftp: unknown host %s\n", argv[2]);
        return SYSERR;
    }
    tftpjob j;
    int slot = open(UDPMASTER, nullptr, 0);
    if (slot == SYSERR)
        return SYSERR;
    j.slot = fdalloc(slot);
    if (j.slot == SYSERR) {
        close(slot);
        return SYSERR;
    }
    j.sbuf = getblk(TFTP_BUFLEN + 2);
    j.rbuf = getblk(TFTP_BUFLEN + 2);
    if (!j.sbuf || !j.rbuf) {
        dwrite(STDERR, "tftp: out of memory\n");
        return SYSERR;
    }
    dghdr h{host, TFTP_PORT, 0};
    std::memcpy(j.sbuf, &h, sizeof h);
    control(j.slot, UC_SETMODE, UM_HEADER | UM_TIMED);
    control(j.slot, UC_CLEAR);
    char *p = j.sbuf + TFTP_DGHDR;
    put16(p, get ? TFTP_RRQ : TFTP_WRQ);
    p += 2;
    std::strcpy(p, remote);
    p += std::strlen(remote) + 1;
    std::strcpy(p, "octet");
    p += 6;
    int reqlen = static_cast<int>(p - (j.sbuf + TFTP_DGHDR));
    return get ? tftpget(j, reqlen, local) : tftpput(j, reqlen, local);
}

}  // namespace vemo
