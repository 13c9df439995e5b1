// ports.h - ports: numbered bounded queues of 32-bit messages with blocking
// senders and receivers.
//
// The port table and the shared message nodes are guarded by interrupt
// masking; a sender waits on ssem for a free place, a receiver on rsem for a
// queued message.
#pragma once

#include <array>
#include <cstdint>

#include "conf.h"
#include "farlink.h"
#include "mark.h"

namespace vemo {

inline constexpr int MAXPORTS = conf::MAXPORTS;
inline constexpr int PORTNODES = conf::PORTNODES;   // shared by all ports
inline constexpr int PORTBLOCK = 4096;              // the block the nodes are carved from

// Port states.
inline constexpr std::uint8_t PTFREE = 1;
inline constexpr std::uint8_t PTLIMBO = 2;    // being deleted or reset
inline constexpr std::uint8_t PTALLOC = 3;

// A queued message: the value, then the link to the next node.
struct portnode {
    std::int32_t nmsg;
    farlink nnext;
};
static_assert(sizeof(portnode) * PORTNODES == PORTBLOCK);

struct portent {
    std::uint8_t pstate;
    std::int16_t ssem;        // counts free places
    std::int16_t rsem;        // counts queued messages
    std::int16_t maxcount;
    std::int16_t nqueued;
    portnode *phead;          // null when empty
    portnode *ptail;
};

extern std::array<portent, MAXPORTS> porttab;
extern runmark portmark;

// Called once for each message still queued when a port is deleted or reset.
using portdispose = void (*)(std::int32_t msg);

int pinit();
int pcreate(int count);
int psend(int port, std::int32_t msg);
int psendnb(int port, std::int32_t msg);
std::int32_t preceive(int port);
int pcount(int port);
int pdelete(int port, portdispose dispose);
int preset(int port, portdispose dispose);

}  // namespace vemo
