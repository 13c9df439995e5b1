// netstart.h - network start-up and the one-second timer process.
#pragma once

#include "netbuf.h"

namespace vemo {

inline constexpr int NETSTK = 1000;   // netstart's stack
inline constexpr int NETPRIO = 100;   // the network processes' priority

// netstart: the start-up process (stack 1000, priority 100), created with
// the user's main process as its argument, which it resumes at the end.
int netstart(int userpid);

// slowtimer: once a second, the ARP, reassembly and route timers.
int slowtimer();

// The steps of start-up another module may take over: learning the
// interface's address (BOOTP, RARP, manual entry) and printing its identity.
// Each is called with the interface number; null hooks take the address,
// mask and gateway from the site settings ("ip address", "ip mask",
// "default gateway").  netaddr_hook returns OK/SYSERR.
extern int (*netaddr_hook)(int ifnum);
extern void (*netident_hook)(int ifnum);
// Servers started at the end (snmpd, fingerd, echod): each hook, when set, is
// called once after udpecho has been created.
extern void (*netservers_hook)();

// Names: the resolver installs these; without them names are dotted
// addresses and addresses have no names.  Both return OK/SYSERR; ip2name
// writes at most 64 bytes.
extern int (*name2addr_hook)(const char *name, ipaddr &out);
extern int (*ip2name_hook)(const ipaddr &a, char *out);

// The default gateway of the site ("default gateway", 10.0.2.2 if not set).
ipaddr defaultgateway();

}  // namespace vemo
