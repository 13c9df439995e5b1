// netstart.h - network start-up and the one-second timer process.
#pragma once

#include "kernel/netbuf.h"

namespace vemo {

inline constexpr int NETSTK = 1000;   // netstart's stack
inline constexpr int NETPRIO = 100;   // the network processes' priority

// netstart: the start-up process (stack 1000, priority 100), created with
// the user's main process as its argument, which it resumes at the end.
int netstart(int userpid);

// slowtimer: once a second, the ARP, reassembly and route timers.
int slowtimer();

// Servers started at the end (snmpd, fingerd, echod): each hook, when set, is
// called once after udpecho has been created.
extern void (*netservers_hook)();

// Whether the card's wire is libslirp's LAN (the "net" setting, slirp by
// default), where libslirp itself serves BOOTP and the name server 10.0.2.3.
bool slirpnet();

// The default gateway of the site ("default gateway", 10.0.2.2 if not set).
ipaddr defaultgateway();

}  // namespace vemo
