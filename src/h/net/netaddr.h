// netaddr.h - how the host learns its address: BOOTP, then RARP, then the
// address typed at the console.
#pragma once

#include <cstdint>

#include "net/netif.h"

namespace vemo {

// BOOTP: bootpwait is set while a request is outstanding (the receive path
// then accepts only BOOTP replies), bootppid names the waiting process.
extern std::int16_t bootpwait;
extern std::int16_t bootppid;

// bootp: ask for the interface's address, three times 50 ticks.
// bootp_parse: take a reply's address and options (interrupt level).
// Results: OK/SYSERR.
int bootp(int ifnum);
int bootp_parse(ifent *ifp, pkbuf *pkb);

// RARP: rarpsem serialises address discovery, rarpwaiter is the process
// waiting for a reply (-1 when none).
extern int rarpsem;
extern std::int16_t rarpwaiter;

// rarpask: four requests with doubling waits, then manual entry at the
// console.  rarpinput: a received RARP frame (interrupt level); frees it.
// Results: OK/SYSERR.
int rarpask(int ifnum);
int rarpinput(ifent *ifp, pkbuf *pkb);
void rarpinit();

}  // namespace vemo
