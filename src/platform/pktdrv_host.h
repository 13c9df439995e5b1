// pktdrv_host.h - the host's side of the packet driver (private to
// src/platform and to the tests): which back end it drives.
#pragma once

#include <memory>
#include <string>

#include "platform/net/link.h"

namespace pc {

// The station address the driver reports (the "ethernet address" setting,
// 52:54:00:12:34:56 by default).
void station_address(std::uint8_t out[6]);

namespace host {

// Put a back end behind the driver, replacing any earlier one: every handle
// is released and frames waiting in the ring are dropped.  The back end
// starts when the system first uses the driver.  Without a call the driver
// runs the none back end.
void pkt_attach(std::unique_ptr<net::link> link);

// Start the attached back end now rather than on first use, so that a
// wire that cannot work is known before the system starts.  False when it
// cannot start; pkt_error() tells why.
bool pkt_start();

// Why the back end could not start (empty when it did).
const std::string &pkt_error();

// The running back end's part in the idle wait (host.h: netcard_idle_fd).
int pkt_idle_fd();
void pkt_idle(bool on);
void pkt_idle_read();
void pkt_rearm();
bool pkt_answer_due();   // the running back end's answer_due (link.h)

}  // namespace host
}  // namespace pc
