// tcpapps.cpp - the TCP applications: the interactive `tcp` command, the
// finger client and server, and the echo server.
//
// Each connection's two directions run in two processes (a TCP slot admits
// one reader and one writer at a time).  The servers run from network
// start-up until accepting fails; one failed connection never stops them.

#include <cstring>

#include "apps_local.h"
#include "dev/print.h"
#include "devices.h"
#include "kernel/kernel.h"
#include "kernel/plugs.h"
#include "net/dns.h"
#include "net/ip.h"
#include "net/netcmds.h"
#include "net/tcp.h"
#include "text/kstring.h"

namespace vemo {

namespace {

constexpr int ECHOPORT = 7;
constexpr int FINGERPORT = 79;
constexpr int APPBUF = 512;
constexpr int FINGERREQ = 128;
constexpr char CTRL_D = 4;

// Turns a negative code into a table index, -3 into 3. A code outside the table gets the TE_RESET
// text.
const char *tcperrtext(int code) {
    int i = -code;
    if (i < 0 || i >= 7)
        i = -TE_RESET;
    return tcperrors[i];
}

// The line of a server about a connection, to the device "status" when
// the system has one; otherwise it is lost.
void statusnote(const char *text) {
    int dev = getdev("status");
    if (dev != SYSERR)
        dwrite(dev, text);
}

// Leaves a at addr_any when conn is negative, the status call fails or the slot is not of type
// TT_CONN, so echod may call it before checking conn. The address is copied from offset 2 + 4 + 2
// = 8 of the status record.
void remoteof(int conn, ipaddr &a) {
    char st[32] = {};
    a = addr_any;
    if (conn >= 0 && control(conn, TCPC_GETSTAT, reinterpret_cast<devarg>(st)) != SYSERR) {
        std::int16_t type;
        std::memcpy(&type, st, 2);
        if (type == TT_CONN)
            std::memcpy(a.b, st + 2 + 4 + 2, 4);
    }
}

// Owns the closing of conn once cmd_tcp has resumed it. It ends on an error, at the end of the
// stream or when the remote side sends Ctrl-D.
int tcprd(int conn) {
    for (;;) {
        int c = getc(conn);
        if (c == EOF || c < 0 || c == CTRL_D)
            break;
        putc(STDOUT, static_cast<char>(c));
    }
    close(conn);
    return OK;
}

int echop(int conn) {
    char buf[APPBUF];
    for (;;) {
        int n = read(conn, buf, sizeof buf);
        // These two codes are notices, not failures; without this test the next one would end the
        // echo on them.
        if (n == TE_URGENT || n == TE_NORMAL)
            continue;
        if (n <= 0)
            break;
        if (write(conn, buf, n) <= 0)
            break;
    }
    close(conn);
    return OK;
}

// Opens a connection to host:port from an automatic local port; prints
// the open failure as the commands do.  The connection or a negative code.
int connectto(const ipaddr &a, const char *port, devarg lport) {
    char spec[32];
    char dotted[16];
    ipfmt(dotted, a);
    sprint(spec, "%s:%s", dotted, port);
    return open(TCPMASTER, spec, lport);
}

}  // namespace

int cmd_tcp(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        dwrite(STDERR, "usage: tcp hostname [port]\n");
        return OK;
    }
    char *buf = getblk(APPBUF);
    if (!buf) {
        dwrite(STDERR, "tcp: out of memory\n");
        return SYSERR;
    }
    ipaddr a;
    if (name2addr(a, argv[1]) == SYSERR) {
        dprint(STDERR, "tcp: unknown host %s \n", argv[1]);
        freeblk(buf, APPBUF);
        return OK;
    }
    const char *port = argc == 3 ? argv[2] : "7";
    char dotted[16];
    ipfmt(dotted, a);
    dprint(STDERR, "[%s:%s", dotted, port);
    int conn = connectto(a, port, 0);
    if (conn < 0) {
        // A plain SYSERR has no text of its own in the table, so it is not reported here.
        if (conn != SYSERR)
            dprint(STDERR, "open: %s\n", tcperrtext(conn));
        freeblk(buf, APPBUF);
        return SYSERR;
    }
    if (control(conn, TCPC_SOPT, TF_BUFFER) == SYSERR) {
        dwrite(STDERR, "TCPC_SOPT failed\n");
        close(conn);
        freeblk(buf, APPBUF);
        return SYSERR;
    }
    dwrite(STDERR, "]\n");
    int pid = create(tcprd, 4096, 100, "tcprd", 1, conn);
    if (pid == SYSERR) {
        // The reader does not exist yet, so conn must be closed here; after resume that is left to
        // tcprd.
        close(conn);
        freeblk(buf, APPBUF);
        return SYSERR;
    }
    resume(pid);
    for (;;) {
        int n = read(STDIN, buf, APPBUF);
        if (n < 0)
            break;
        // An empty read is passed over and the keyboard is read again; a short write ends the
        // loop.
        if (n > 0 && write(conn, buf, n) != n)
            break;
    }
    // Does not close conn, because tcprd may still be printing from it. With the default port 7
    // the echo server sends this Ctrl-D back, and that ends tcprd.
    putc(conn, CTRL_D);
    freeblk(buf, APPBUF);
    return OK;
}

int fingerlocal(int dev, const char *user) {
    // A null, empty or bare carriage-return name asks for the general listing; a named user is
    // refused.
    if (user && *user && *user != '\r') {
        dwrite(dev, "Not implemented\n");
        return SYSERR;
    }
    const loginrecord *who = buildplugs.login;
    char when[64] = {};
    if (who)
        datestring(when, who->logintime);
    char line[96];
    dwrite(dev, "Login       Time\n");
    sprint(line, "%s       %s\n", who ? who->username : "", when);
    dwrite(dev, line);
    return OK;
}

namespace {

int fingerremote(const char *user, const char *host) {
    ipaddr a;
    if (name2addr(a, host) == SYSERR) {
        dwrite(STDOUT, "unknown host\n");
        return SYSERR;
    }
    dprint(STDOUT, "[%s", host);
    int conn = connectto(a, "79", 0);
    if (conn < 0) {
        if (conn != SYSERR)
            dprint(STDERR, "open: %s\n", tcperrtext(conn));
        return SYSERR;
    }
    dwrite(STDOUT, "]\n");
    if (control(conn, TCPC_SOPT, TF_BUFFER) == SYSERR) {
        dwrite(STDERR, "TCPC_SOPT failed\n");
        close(conn);
        return SYSERR;
    }
    // The request is the name and a line end, "bob\r\n" for bob. An empty name sends the line end
    // alone, which in the finger protocol asks for everyone.
    if (user && *user)
        write(conn, user, static_cast<int>(std::strlen(user)));
    write(conn, "\r\n", 2);
    char *buf = getblk(APPBUF);
    if (buf) {
        for (;;) {
            int n = read(conn, buf, APPBUF);
            if (n <= 0) {
                if (n < 0)
                    dprint(STDERR, "read: %s\n", tcperrtext(n));
                break;
            }
            int w = write(STDOUT, buf, n);
            if (w < 0) {
                dprint(STDERR, "write: %s\n", tcperrtext(w));
                break;
            }
        }
        freeblk(buf, APPBUF);
    }
    close(conn);
    return OK;
}

}  // namespace

int cmd_finger(int argc, char **argv) {
    if (argc == 1) {
        fingerlocal(STDOUT, nullptr);
        return OK;
    }
    for (int i = 1; i < argc; i++) {
        char *at = std::strchr(argv[i], '@');
        if (!at) {
            fingerlocal(STDOUT, argv[i]);
            continue;
        }
        *at = '\0';
        // The argument is split in place: "bob@host" becomes "bob" and "host" for this call,
        // "@host" an empty name and "host". The sign is put back afterwards, so argv ends up
        // unchanged.
        fingerremote(argv[i], at + 1);
        *at = '@';
    }
    return OK;
}

namespace {

// fingerreq: the request line, up to CRLF or a bare LF (taken off), the
// end of the stream or FINGERREQ bytes.  Results: its length, or -1 when
// the client sent nothing or failed.
int fingerreq(int conn, char *req) {
    int n = 0;
    while (n < FINGERREQ) {
        int c = read(conn, req + n, FINGERREQ - n);
        if (c <= 0)
            break;
        n += c;
        if (std::memchr(req, '\n', static_cast<std::size_t>(n)))
            break;
    }
    if (n == 0)
        return -1;
    req[n] = '\0';
    if (char *lf = std::strchr(req, '\n')) {
        if (lf > req && lf[-1] == '\r')
            lf--;
        *lf = '\0';
    }
    return static_cast<int>(std::strlen(req));
}

// fingerp: one finger connection, in a process of its own so that a client
// that sends nothing holds up no other.
int fingerp(int conn) {
    char req[FINGERREQ + 1];
    if (fingerreq(conn, req) >= 0) {
        ipaddr a;
        remoteof(conn, a);
        char line[FINGERREQ + 48];
        sprint(line, "\n fingerd: %-10s from %u.%u.%u.%u", req, a.b[0], a.b[1], a.b[2], a.b[3]);
        statusnote(line);
        fingerlocal(conn, req);
    }
    close(conn);
    return OK;
}

}  // namespace

int fingerd() {
    int srv = open(TCPMASTER, nullptr, FINGERPORT);
    if (srv < 0)
        return SYSERR;
    control(srv, TCPC_SETLQ, 5);
    for (;;) {
        int conn = control(srv, TCPC_GETCONN);
        if (conn == SYSERR)
            return SYSERR;
        if (conn < 0)
            continue;
        int pid = create(fingerp, 4096, 20, "fingerp", 1, conn);
        if (pid == SYSERR) {
            close(conn);
            continue;
        }
        resume(pid);
    }
}

int echod() {
    int srv = open(TCPMASTER, nullptr, ECHOPORT);
    if (srv < 0)
        return SYSERR;
    control(srv, TCPC_SETLQ, 10);
    for (;;) {
        int conn = control(srv, TCPC_GETCONN);
        ipaddr a;
        remoteof(conn, a);
        char line[48];
        sprint(line, "\n echod: from %u.%u.%u.%u", a.b[0], a.b[1], a.b[2], a.b[3]);
        statusnote(line);
        if (conn == SYSERR)
            return SYSERR;
        if (conn < 0)
            continue;
        // Each client gets its own process, so a slow one does not hold up accepting. echop closes
        // the connection; if it cannot be created, the close falls to this loop.
        int pid = create(echop, 1000, 20, "echop", 1, conn);
        if (pid == SYSERR) {
            close(conn);
            continue;
        }
        resume(pid);
    }
}

}  // namespace vemo
