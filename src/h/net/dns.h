// dns.h - name resolution: names to addresses and back, the interface's own
// address and name.
#pragma once

#include <cstddef>

#include "kernel/netbuf.h"

namespace vemo {

// name2addr: a dotted address as it stands, else a name looked up through
// the search list of the host's own domain.  Results: OK/SYSERR.
int name2addr(ipaddr &out, const char *text);

// ip2name: the host name of addr into out (cap bytes), or the dotted
// address when the server knows none (OK) or does not answer (SYSERR).
int ip2name(const ipaddr &addr, char *out, std::size_t cap);

// ifgetaddr: the interface's address, learnt by RARP first when unknown.
// ifgetname: its host name (looked up once, then kept in if_name; out holds
// IF_NAMELEN bytes).  myaddr/myname: the same for the Ethernet interface.
// Results: OK/SYSERR.
int ifgetaddr(int ifnum, ipaddr &out);
int ifgetname(int ifnum, char *out);
int myaddr(ipaddr &out);
int myname(char *out);

// nameserver: the server every query goes to: the "name server" setting
// ("none": no server, 0.0.0.0, and every query goes unanswered at once);
// without one, the server BOOTP named, and failing that, on libslirp's LAN
// only, 10.0.2.3, its name server; elsewhere no server.
ipaddr nameserver();

int cmd_ns(int argc, char **argv);

}  // namespace vemo
