// netstart.cpp - network start-up and the one-second timer process.
//
// netstart builds the tables, starts the network processes in their fixed
// order (each signals netsem once it runs), learns each interface's address,
// sets its mask, starts the servers and resumes the user's main process.
// Learning the address and printing the identity line are seams
// (netaddr_hook, netident_hook): without them the address, mask and gateway
// come from the site settings.

#include "net_local.h"
#include "netstart.h"
#include "kprint.h"
#include "kqueue.h"

namespace vemo {

int (*netaddr_hook)(int ifnum) = nullptr;
void (*netident_hook)(int ifnum) = nullptr;
void (*netservers_hook)() = nullptr;
int (*name2addr_hook)(const char *name, ipaddr &out) = nullptr;
int (*ip2name_hook)(const ipaddr &a, char *out) = nullptr;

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

void identity(int ifnum) {
    ifent &f = iftab[ifnum];
    const std::uint8_t *h = f.if_hwaddr.ha_addr;
    dprint(0, "NIF[%d] IP %u.%u.%u.%u ETH %02x:%02x:%02x:%02x:%02x:%02x ", ifnum, f.if_ip.b[0],
           f.if_ip.b[1], f.if_ip.b[2], f.if_ip.b[3], h[0], h[1], h[2], h[3], h[4], h[5]);
    char name[64];
    hostname(f.if_ip, name);
    dprint(0, "%s\n", name);
}

void startone(int (*entry)(), const char *name) {
    int pid = create(entry, NETPSTK, NETPRIO, name, 0);
    resume(pid);
    semwait(netsem);
}

}  // namespace

ipaddr defaultgateway() { return settingaddr("default gateway", "10.0.2.2"); }

bool resolve(const char *text, ipaddr &out) {
    if (name2addr_hook)
        return name2addr_hook(text, out) == OK;
    // Dotted decimal only: four numbers 0-255 and nothing else.
    int parts = 0, v = -1;
    for (const char *p = text;; p++) {
        if (*p >= '0' && *p <= '9') {
            v = (v < 0 ? 0 : v * 10) + (*p - '0');
            if (v > 255)
                return false;
        } else if ((*p == '.' || *p == 0) && v >= 0 && parts < IP_ALEN) {
            out.b[parts++] = static_cast<std::uint8_t>(v);
            v = -1;
            if (*p == 0)
                break;
        } else {
            return false;
        }
    }
    return parts == IP_ALEN;
}

bool hostname(const ipaddr &a, char *out) {
    if (ip2name_hook && ip2name_hook(a, out) == OK)
        return true;
    ipfmt(out, a);
    return false;
}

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
    startone(tcpinp, "tcpinp");
    startone(tcpout, "tcpout");
    for (int i = 1; i < nifs; i++) {
        int pid = create(ethout, NETPSTK, NETPRIO, "ethout", 1, i);
        resume(pid);
        semwait(netsem);
        int r = netaddr_hook ? netaddr_hook(i) : addrfromsettings(i);
        if (r == OK && iftab[i].if_ipvalid)
            routeadd(iftab[i].if_ip, addr_allones, iftab[i].if_ip, 0, IF_LOCAL, RT_INF);
    }
    for (int i = 1; i < nifs; i++) {
        if (iftab[i].if_state != IFS_UP)
            continue;
        if (iftab[i].if_ipvalid)
            setifmask(i, settingaddr("ip mask", "255.255.255.0"));
        if (netident_hook)
            netident_hook(i);
        else
            identity(i);
    }
    if (netservers_hook)
        netservers_hook();
    std::uint32_t t;
    gettime(&t);
    resume(create(udpecho, NETPSTK, 50, "udpecho", 0));
    resume(userpid);
    return OK;
}

}  // namespace vemo
