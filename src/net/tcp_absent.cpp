// tcp_absent.cpp - the TCP side of the stack while this build carries no
// TCP: segments are answered with protocol unreachable, the three TCP
// processes only report that they run and end, and netstat says there is
// no connection table.  The TCP module replaces this file.

#include "net_local.h"

namespace vemo {

int tcpinput(pkbuf *pkb) {
    {
        intmask m;
        ipInUnknownProtos++;
    }
    return icmpsend(ICT_DESTUR, ICC_PROTOUR, pkip(pkb)->ip_src, pkb);
}

namespace {
int started() {
    semsignal(netsem);
    return OK;
}
}  // namespace

int tcptimer() { return started(); }
int tcpinp() { return started(); }
int tcpout() { return started(); }

int tcpnetstat(int dev) {
    dwrite(dev, "netstat: this build has no TCP\n");
    return SYSERR;
}

}  // namespace vemo
