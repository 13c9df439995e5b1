// netstart.cpp - network start-up and the one-second timer process.
//
// netstart builds the tables, starts the network processes in their fixed
// order (each signals netsem once it runs), learns each interface's address,
// sets its mask, starts the servers and resumes the user's main process.
// The address comes from the "ip address" setting when the site gives one,
// else from BOOTP, then RARP, then the console.

#include <cstring>

#include "dev/print.h"
#include "devices.h"
#include "kernel/io.h"
#include "kernel/kprint.h"
#include "kernel/kqueue.h"
#include "kernel/sleep.h"
#include "net/arp.h"
#include "net/dns.h"
#include "net/ether.h"
#include "net/ip.h"
#include "net/netaddr.h"
#include "net/netcmds.h"
#include "net/netif.h"
#include "net/netstart.h"
#include "net/route.h"
#include "net/udp.h"

namespace vemo {

void (*netservers_hook)() = nullptr;

namespace {

constexpr int NETPSTK = 1024;

ipaddr settingaddr(const char *name, const char *dflt) {
    const char *s = pc::setting(name, dflt);
    ipaddr a = addr_any;
    if (s)
        ipparse(a, s);
    return a;
}

// The address from the "ip address" setting; SYSERR when there is none.
int addrfromsettings(int ifnum) {
    const char *s = pc::setting("ip address", nullptr);
    if (!s)
        return SYSERR;
    ifent &f = iftab[ifnum];
    ipparse(f.if_ip, s);
    classnet(f.if_net, f.if_ip);
    f.if_ipvalid = 1;
    return OK;
}

// Learn the interface's address: BOOTP, then RARP and manual entry.  On
// libslirp's LAN BOOTP is answered at once; elsewhere a server may take a
// while or be missing, and the console says what start-up waits for.
void learnaddr(int ifnum) {
    if (addrfromsettings(ifnum) == OK)
        return;
    if (!slirpnet())
        dwrite(STDOUT, "Netstart: asking BOOTP for the address...\n");
    if (bootp(ifnum) != OK) {
        dwrite(STDOUT, "Netstart: BOOTP failed, trying RARP...\n");
        ipaddr a;
        myaddr(a);
    }
}

// The identity line on the console: address, station address, host name.
// The name is asked for first, so that a note on what start-up waits for
// stands on a line of its own.
void identity(int ifnum) {
    ifent &f = iftab[ifnum];
    const std::uint8_t *h = f.if_hwaddr.ha_addr;
    setifmask(ifnum, settingaddr("ip mask", "255.255.255.0"));
    ipaddr ns = nameserver();
    if (!slirpnet() && ns != addr_any && !f.if_namevalid) {
        char dotted[16];
        dprint(CONSOLE, "Netstart: asking name server %s for the host's name...\n",
               ipfmt(dotted, ns));
    }
    // A name server that does not answer leaves the default name, which
    // the second call gives.
    char name[IF_NAMELEN];
    if (ifgetname(ifnum, name) == SYSERR)
        ifgetname(ifnum, name);
    dprint(CONSOLE, "NIF[%d] IP %u.%u.%u.%u ETH %02x:%02x:%02x:%02x:%02x:%02x %s\n", ifnum,
           f.if_ip.b[0], f.if_ip.b[1], f.if_ip.b[2], f.if_ip.b[3], h[0], h[1], h[2], h[3], h[4],
           h[5], name);
}

void startone(int (*entry)(), const char *name, unsigned stack = NETPSTK) {
    int pid = create(entry, stack, NETPRIO, name, 0);
    resume(pid);
    semwait(netsem);
}

}  // namespace

bool slirpnet() {
    const char *net = pc::setting("net", "slirp");
    return std::strncmp(net, "slirp", 5) == 0 && (net[5] == '\0' || net[5] == ':');
}

ipaddr defaultgateway() { return settingaddr("default gateway", "10.0.2.2"); }

int slowtimer() {
    semsignal(netsem);
    std::uint32_t last = 0, now = 0;
    gettime(&last);
    for (;;) {
        sleep(1);
        gettime(&now);
        int elapsed = static_cast<int>(now - last);
        if (elapsed <= 0)
            elapsed = 1;
        last = now;
        arpage(elapsed);
        fragtimer(elapsed);
        routetimer(elapsed);
    }
}

int netstart(int userpid) {
    udpinit();
    arpreset();
    rarpinit();
    fraginit();
    ipForwarding = 2;
    if (netifinit() != OK) {
        kprint("netstart: cannot create the network buffers\n");
        resume(userpid);
        return SYSERR;
    }
    ifNumber = nifs - 1;
    routeadd(addr_loopback, addr_allones, addr_loopback, 0, IF_LOCAL, RT_INF);
    routeadd(addr_any, addr_any, defaultgateway(), 15, IF_ETHER, RT_INF);
    for (int i = 0; i < nifs; i++) {
        ifent &f = iftab[i];
        f.if_ipq = static_cast<std::int16_t>(kqcreate(IF_IPQSIZE, KQMASK));
        f.if_hwtype = AR_HARDWARE;
        if (i == IF_LOCAL || i == IF_ETHER) {
            f.if_state = IFS_UP;
            f.if_admin = 1;
        }
    }
    startone(slowtimer, "slowtimer");
    startone(ipproc, "ip");
    startone(tcptimer, "tcptimer");
    startone(tcpinp, "tcpinp", 2048);
    startone(tcpout, "tcpout", 2048);
    for (int i = 1; i < nifs; i++) {
        int pid = create(ethout, NETPSTK, NETPRIO, "ethout", 1, i);
        resume(pid);
        semwait(netsem);
        learnaddr(i);
        routeadd(iftab[i].if_ip, addr_allones, iftab[i].if_ip, 0, IF_LOCAL, RT_INF);
    }
    for (int i = 1; i < nifs; i++) {
        if (iftab[i].if_state != IFS_UP)
            continue;
        identity(i);
    }
    if (netservers_hook)
        netservers_hook();
    std::uint32_t t;
    gettime(&t);
    resume(create(fingerd, NETPSTK, 20, "fingerd", 0));
    resume(create(echod, NETPSTK, 20, "echod", 0));
    resume(create(udpecho, NETPSTK, 50, "udpecho", 0));
    resume(userpid);
    return OK;
}

}  // namespace vemo
