// cmd_net.cpp - the network's commands: arp, blast, conf, dgstat, ifstat,
// netstat, ping, route, routes, status, udp.
//
// Results go to STDOUT, usage lines and errors to STDERR.

#include <cstring>

#include "dev/print.h"
#include "devices.h"
#include "kernel/io.h"
#include "kernel/plugs.h"
#include "kernel/sleep.h"
#include "net/arp.h"
#include "net/dns.h"
#include "net/ether.h"
#include "net/icmp.h"
#include "net/ip.h"
#include "net/netcmds.h"
#include "net/netif.h"
#include "net/netstart.h"
#include "net/rfile.h"
#include "net/route.h"
#include "net/udp.h"
#include "net_local.h"

namespace vemo {

namespace {

// Implements the commands that show or exercise the network: they print tables and counters,
// change routes, and send echo requests, UDP datagrams and raw frames. Commands that take
// arguments check their count first, then read the shared network tables directly or call the
// protocol routines. In several places live interface records are copied with interrupts masked,
// so that the slow printing runs unmasked on a consistent copy. The helpers at the top turn
// states, addresses, routes and times into text.
const char *ifstatename(int s) {
    static const char *const names[] = {"DOWN", "UP", "UNUSED"};
    return s >= 0 && s <= 2 ? names[s] : "??";
}

// The text of an address, a host name when names is set, cut to 16.
void addrtext(char *out, const ipaddr &a, bool names) {
    char buf[64];
    if (names)
        ip2name(a, buf, sizeof buf);
    else
        ipfmt(buf, a);
    // The cut keeps the table columns in line; out must hold 17 bytes, 16 of text and the final
    // zero.
    kstrncpy(out, buf, 16);
    out[16] = 0;
}

void routeline(const rtent *rt, bool names) {
    char dest[17], hop[17];
    addrtext(dest, rt->re_dest, names);
    addrtext(hop, rt->re_nexthop, names);
    oprint("%-16s %02x%02x%02x%02x %-16s %6d   %1d  ", dest, rt->re_mask.b[0], rt->re_mask.b[1],
           rt->re_mask.b[2], rt->re_mask.b[3], hop, rt->re_metric, rt->re_intf);
    if (rt->re_ttl < RT_INF)
        oprint("%3d %6d %6d\n", rt->re_ttl, rt->re_refcnt, rt->re_usecnt);
    else
        oprint(" -  %6d %6d\n", rt->re_refcnt, rt->re_usecnt);
}

// The time of day as "hh:mm:ss", as the date format ends.
const char *timeofday(char *out) {
    std::uint32_t t;
    gettime(&t);
    // Drops whole days: 90061 leaves 3661, printed as " 1:01:01" with a space before the one-digit
    // hour.
    t %= 86400;
    sprint(out, "%2d:%02d:%02d", static_cast<int>(t / 3600), static_cast<int>(t / 60 % 60),
           static_cast<int>(t % 60));
    return out;
}

// A snapshot of the Ethernet interface's frame counters.
void framecounts(std::uint32_t &sent, std::uint32_t &rcvd) {
    // Masked so that the four counters belong to the same moment; without an Ethernet interface
    // both results stay 0.
    intmask m;
    sent = rcvd = 0;
    if (nifs > IF_ETHER) {
        const ifent &f = iftab[IF_ETHER];
        sent = f.if_outucast + f.if_outnucast;
        rcvd = f.if_inucast + f.if_innucast;
    }
}

}  // namespace

int cmd_arp(int argc, char **) {
    if (argc != 1) {
        dwrite(STDERR, "usage: arp\n");
        return OK;
    }
    return arpshow(STDOUT);
}

int cmd_blast(int argc, char **argv) {
    if (argc > 3) {
        dwrite(STDERR, "blast: too many arguments\n");
        return SYSERR;
    }
    if (netpool < 0) {
        dwrite(STDERR, "blast: the network is not running\n");
        return SYSERR;
    }
    // Defaults are 1000 frames of 80 bytes; a count of 0 or less sends nothing and just prints the
    // elapsed ticks.
    int count = argc > 1 ? toint(argv[1]) : 1000;
    int length = argc > 2 ? toint(argv[2]) : 80;
    std::uint32_t start = tickcount;
    for (int i = 0; i < count; i++) {
        auto *b = static_cast<char *>(getbuf(netpool));
        if (!b)
            break;
        std::memcpy(b + 6, eth[0].eb_addr, EP_ALEN);
        std::uint16_t type = 2048;
        std::memcpy(b + 18, &type, 2);
        write(EC0, b, length);
    }
    oprint("%D\n", static_cast<std::int32_t>(tickcount - start));
    return OK;
}

// The remote-file server of the site: "file server = a.b.c.d[:port]"; the
// sandbox LAN's gateway, which is the host, when not set.
ipaddr fileserver(int &port) {
    const char *s = pc::setting("file server", "10.0.2.2");
    ipaddr a;
    ipparse(a, s);
    const char *colon = std::strchr(s, ':');
    // A missing, zero or negative port falls back to RF_DEFPORT: a setting ending in ":2001" gives
    // 2001, one ending in ":0" the default.
    port = colon && toint(colon + 1) > 0 ? toint(colon + 1) : RF_DEFPORT;
    return a;
}

int cmd_conf(int, char **) {
    char buf[128], name[64], addr[24];
    dwrite(STDOUT, "Identification\n");
    sprint(buf, "    Vemo version:     %s\n", conf::SYSDESCR.text);
    dwrite(STDOUT, buf);
    const std::uint8_t *e = eth[0].eb_addr;
    sprint(buf, "    Ethernet address: %02x:%02x:%02x:%02x:%02x:%02x\n", e[0], e[1], e[2], e[3],
           e[4], e[5]);
    dwrite(STDOUT, buf);
    for (int i = 1; i < nifs; i++) {
        const ifent &f = iftab[i];
        if (f.if_state == IFS_DOWN)
            continue;
        sprint(buf, "    IP address:       %d.%d.%d.%d\n", f.if_ip.b[0], f.if_ip.b[1],
               f.if_ip.b[2], f.if_ip.b[3]);
        dwrite(STDOUT, buf);
        if (ip2name(f.if_ip, name, sizeof name) != OK)
            kstrcpy(name, "UNKNOWN");
        sprint(buf, "    Domain name:      %s\n", name);
        dwrite(STDOUT, buf);
    }
    dwrite(STDOUT, "\nTable sizes\n");
    sprint(buf, "    Number of processes:   %d\n", NPROC);
    dwrite(STDOUT, buf);
    sprint(buf, "    Number of semaphores:  %d\n", NSEM);
    dwrite(STDOUT, buf);
    sprint(buf, "    Number of devices:     %d\n", NDEVS);
    dwrite(STDOUT, buf);
    dwrite(STDOUT, "\nNetwork information\n");
    int fsport = RF_DEFPORT;
    struct {
        const char *label;
        ipaddr addr;
        int port;
    } servers[] = {{"    Remote file server: %s (%s)\n", fileserver(fsport), fsport},
                   {"    Domain name server: %s (%s)\n", nameserver(), 53}};
    for (auto &s : servers) {
        char text[24];
        sprint(text, "%s:%u", ipfmt(addr, s.addr), s.port);
        if (ip2name(s.addr, name, sizeof name) != OK)
            kstrcpy(name, "UNKNOWN");
        sprint(buf, fmtrun(s.label), text, name);
        dwrite(STDOUT, buf);
    }
    return OK;
}

int cmd_dgstat(int, char **) {
    for (const udpslot &s : udpslots) {
        if (s.us_state == 0)
            continue;
        oprint("Dev=%2d: lport=%4u, fport=%4u, ", s.us_dev, s.us_lport, s.us_fport);
        oprint("mode=%03o, xport=%2d addr=%d.%d.%d.%d\n", s.us_mode, s.us_port, s.us_faddr.b[0],
               s.us_faddr.b[1], s.us_faddr.b[2], s.us_faddr.b[3]);
    }
    return OK;
}

int cmd_ifstat(int argc, char **argv) {
    if (argc != 2) {
        dwrite(STDERR, "usage: ifstat <interface number>\n");
        return SYSERR;
    }
    int n = toint(argv[1]);
    if (n < 0 || n >= nifs) {
        dprint(STDERR, "ifstat: illegal interface (0-%d)\n", nifs - 1);
        return SYSERR;
    }
    ifent f;
    {
        intmask m;
        f = iftab[n];
    }
    if (n == IF_LOCAL) {
        oprint("Local interface state: %s\n", ifstatename(f.if_state));
        return OK;
    }
    oprint("%s: state=%x<%s>\n", f.if_dev == EC0 ? "ec0" : "??", f.if_state,
           ifstatename(f.if_state));
    if (f.if_ipvalid)
        oprint("IP %u.%u.%u.%u NAME ", f.if_ip.b[0], f.if_ip.b[1], f.if_ip.b[2], f.if_ip.b[3]);
    else
        oprint("IP <invalid> NAME ");
    if (f.if_namevalid)
        oprint("\"%s\"\n", f.if_name);
    else
        oprint("<invalid>\n");
    if (f.if_maskvalid)
        oprint("MASK %02x%02x%02x%02x BROADCAST %u.%u.%u.%u\n", f.if_mask.b[0], f.if_mask.b[1],
               f.if_mask.b[2], f.if_mask.b[3], f.if_bcast.b[0], f.if_bcast.b[1], f.if_bcast.b[2],
               f.if_bcast.b[3]);
    else
        oprint("MASK <invalid> BROADCAST <invalid>\n");
    const std::uint8_t *h = f.if_hwaddr.ha_addr, *b = f.if_hwbcast.ha_addr;
    oprint("MTU %d HADDR %x:%x:%x:%x:%x:%x HBCAST %x:%x:%x:%x:%x:%x\n", f.if_mtu, h[0], h[1], h[2],
           h[3], h[4], h[5], b[0], b[1], b[2], b[3], b[4], b[5]);
    oprint("inq %d\n", f.if_ipq);
    return OK;
}

int cmd_netstat(int argc, char **argv) {
    if (argc == 1)
        return tcpnetstat(STDOUT);
    // Just the first character of the argument is tested, so any word starting with i selects the
    // interface table.
    if (argc != 2 || argv[1][0] != 'i') {
        dwrite(STDERR, "usage: netstat [i]\n");
        return SYSERR;
    }
    oprint("NIF     In    Brc  Bytes Errors  Unpro   Disc    Out    Brc  Bytes   Disc\n");
    for (int i = 1; i < nifs; i++) {
        ifent f;
        {
            intmask m;
            f = iftab[i];
        }
        // An interface that is down is hidden only when if_admin is 2 as well; with another
        // if_admin value it keeps its row.
        if (f.if_state == IFS_DOWN && f.if_admin == 2)
            continue;
        oprint("%3d %6D %6D %6D %6D %6D %6D %6D %6D %6D %6D\n", i, f.if_inucast, f.if_innucast,
               f.if_inoctets, f.if_inerrors, f.if_inunknown, f.if_indiscards, f.if_outucast,
               f.if_outnucast, f.if_outoctets, f.if_outdiscards);
    }
    oprint(" EC     In    Out   Ints   Over   Spur\n");
    const ethblk &eb = eth[0];
    oprint("%3d %6D %6D %6D %6D %6D\n", 0, eb.eb_incount, eb.eb_outcount, eb.eb_rcvcount,
           eb.eb_overruns, eb.eb_spurious);
    return OK;
}

int cmd_ping(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        dwrite(STDERR, "usage: ping host [size]\n");
        return OK;
    }
    int size = argc == 3 ? toint(argv[2]) : 56;
    // Rounds an odd size up to the next even one: 57 becomes 58, 56 stays.
    size = (size + 1) & ~1;
    ipaddr dest;
    if (name2addr(dest, argv[1]) != OK) {
        dprint(STDERR, "ping: couldn't resolve %s\n", argv[1]);
        return SYSERR;
    }
    int me = getpid();
    // Registered before the first request goes out, so that an early reply reaches this process as
    // a message.
    icmpwatch(me, true);
    recvclear();
    int received = 0;
    for (int seq = 0; seq < 10; seq++) {
        icmpsend(ICT_ECHORQ, 0, dest, seq, size);
        // Each request gets up to 100 ticks. A timeout adds nothing to received, though a late
        // reply can still be picked up by a later wait, and then shows its own sequence number.
        std::int32_t m = recvtimeout(100);
        pkbuf *pkb = m == TIMEOUT ? nullptr : msgpk(m);
        if (!pkb)
            continue;
        const iphdr *ip = pkip(pkb);
        const auto *ic = reinterpret_cast<const icmphdr *>(ippayload(pkb));
        oprint("%d octets from %u.%u.%u.%u: icmp_seq %d\n", ip->ip_len - iphlen(ip),
               ip->ip_src.b[0], ip->ip_src.b[1], ip->ip_src.b[2], ip->ip_src.b[3], ic->ic_seq);
        // The buffer came with the message and belongs to this command, which must free it after
        // the last use of ip and ic.
        freebuf(pkb);
        received++;
    }
    icmpwatch(me, false);
    // A reply can arrive after the last wait but before watching stops, and its buffer would stay
    // allocated unless taken here. That is why watching is turned off first.
    std::int32_t late = recvclear();
    if (pkbuf *pkb = msgpk(late))
        freebuf(pkb);
    // With 7 replies this gives (10 - 7) * 100 / 10 = 30 % loss.
    oprint("received %d/%d packets (%d %% loss)\n", received, 10, (10 - received) * 100 / 10);
    return OK;
}

int cmd_route(int argc, char **argv) {
    // The counts include the command name: add needs five values after its keyword, delete two.
    bool add = argc == 7 && kstrcmp(argv[1], "add") == 0;
    bool del = argc == 4 && kstrcmp(argv[1], "delete") == 0;
    if (!add && !del) {
        dwrite(STDERR, "usage: route add <dest> <mask> <gateway> <metric> <ttl>\n"
                       "       route delete <dest> <mask>\n");
        return OK;
    }
    ipaddr dest, mask;
    ipparse(dest, argv[2]);
    ipparse(mask, argv[3]);
    if (del) {
        if (routedel(dest, mask) != OK)
            dwrite(STDERR, "route: delete failed\n");
        return OK;
    }
    ipaddr gw;
    ipparse(gw, argv[4]);
    // The new route takes its interface from the route that reaches its gateway, so the gateway
    // must be reachable already.
    rtent *rt = routefind(gw, true);
    if (!rt) {
        dwrite(STDERR, "route: no route to gateway\n");
        return OK;
    }
    if (routeadd(dest, mask, gw, toint(argv[5]), rt->re_intf, toint(argv[6])) != OK)
        dwrite(STDERR, "route: add failed\n");
    // Released only after routeadd, because re_intf is read from the entry for that call.
    routerelease(rt);
    return OK;
}

int cmd_routes(int argc, char **) {
    if (argc > 2) {
        dwrite(STDERR, "usage: routes [-n]\n");
        return SYSERR;
    }
    bool names = argc == 2;
    oprint("%-16s %-8s %-16s metric intf ttl refcnt usecnt\n", "destination", "mask", "nexthop");
    if (routeinit() != OK)
        return SYSERR;
    // The rows are copied under the mutex and printed after it: a name
    // looked up (a DNS query whose datagram needs a route) or output that
    // waits for its reader would otherwise hold every route lookup, and so
    // the whole stack, until it ends.
    auto *rows = static_cast<rtent *>(xmalloc((RT_NENTS + 1) * sizeof(rtent)));
    if (!rows)
        return SYSERR;
    int n = 0;
    semwait(rtmutex);
    for (rtent *chain : rttab)
        for (const rtent *rt = chain; rt && n < RT_NENTS; rt = rtnext(rt))
            rows[n++] = *rt;
    if (rtdefault)
        rows[n++] = *rtdefault;
    semsignal(rtmutex);
    for (int i = 0; i < n; i++)
        routeline(&rows[i], names);
    xfree(rows);
    return OK;
}

int cmd_status(int argc, char **argv) {
    if (argc > 2) {
        dwrite(STDERR, "Usage: status [interval]\n");
        return SYSERR;
    }
    int interval = argc == 2 ? toint(argv[1]) : 2;
    if (interval < 1)
        interval = 2;
    char host[16], clock[16], line[100];
    // The loop has no exit, so the command runs until its process is ended from outside.
    for (;;) {
        int n = 0;
        // Takes the name up to its first dot, at most 12 characters, then pads with spaces to 12.
        // "alpha.lab" becomes "alpha" and seven spaces, so the columns that follow stay put.
        if (nifs > IF_ETHER && iftab[IF_ETHER].if_namevalid)
            for (const char *p = iftab[IF_ETHER].if_name; *p && *p != '.' && n < 12; p++)
                host[n++] = *p;
        while (n < 12)
            host[n++] = ' ';
        host[n] = 0;
        std::uint32_t sent, rcvd;
        framecounts(sent, rcvd);
        sprint(line, "%s%3d Procs %6D Pkts Sent %6D Pkts Rcvd  %6D [%2d] %s", host,
               static_cast<int>(liveprocs), static_cast<std::int32_t>(sent),
               static_cast<std::int32_t>(rcvd), memcheck(), static_cast<int>(getpid()),
               timeofday(clock));
        // Looked up on each pass, so a changed STDOUT is followed. A window gets the line through
        // the statusline plug, when one is set; other devices get a new line each time.
        int dev = getstdio(getpid(), STDOUT);
        if (iswindow(dev)) {
            kstrcat(line, "  ");
            if (buildplugs.statusline)
                buildplugs.statusline(dev, 0, line, kstrlen(line));
        } else {
            oprint(" %s\n", line);
        }
        sleepticks(interval);
    }
}

int cmd_udp(int argc, char **argv) {
    if (argc != 2 && argc != 3) {
        dwrite(STDERR, "usage: udp hostname [len]\n");
        return OK;
    }
    constexpr int BUFLEN = 5000;
    char *buf = static_cast<char *>(xmalloc(BUFLEN));
    if (!buf)
        return SYSERR;
    std::memset(buf, 0, BUFLEN);
    ipaddr a;
    if (name2addr(a, argv[1]) != OK) {
        dprint(STDERR, "udp: unknown host %s \n", argv[1]);
        xfree(buf);
        return OK;
    }
    int len = argc == 3 ? toint(argv[2]) : 128;
    if (len < 0)
        len = 0;
    if (len > BUFLEN - 1)
        len = BUFLEN - 1;
    char addr[16];
    sprint(buf, "%s:7", ipfmt(addr, a));
    int slot = open(UDPMASTER, buf, 0);
    if (slot == SYSERR) {
        dwrite(STDERR, "udp: open failed\n");
        xfree(buf);
        return SYSERR;
    }
    control(slot, UC_SETMODE, UM_DATA | UM_TIMED);
    kstrcat(buf, " Vemo UDP echo test");
    oprint("udp: sent %d bytes %s\n", len, buf);
    write(slot, buf, len);
    int r = read(slot, buf, len);
    int result = OK;
    if (r == SYSERR) {
        dwrite(STDERR, "udp: read failed\n");
        result = SYSERR;
    } else if (r == TIMEOUT) {
        dwrite(STDERR, "udp: no response\n");
    } else {
        buf[r] = 0;
        oprint("udp: rcvd %d bytes %s\n", r, buf);
    }
    close(slot);
    xfree(buf);
    return result;
}

}  // namespace vemo
