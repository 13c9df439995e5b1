// rfile.h - remote files: the master (RFMASTER, devices.h), the two server
// devices (from RSERVER0) and the four file slots (from RFSLOT0) over UDP.
//
// Every operation is one request datagram and one reply: an 88-byte header
// (position, length, operation, name) and up to 512 data bytes.  A server's
// exchanges are serialised by its rsmutex, a file's operations by its
// rfmutex (taken first).
#pragma once

#include <cstdint>

#include "kernel/io.h"
#include "kernel/netbuf.h"

namespace vemo {

inline constexpr int RF_OPEN = 0, RF_CLOSE = 1, RF_READ = 2, RF_WRITE = 3, RF_RENAME = 5,
                     RF_ACCESS = 8, RF_REMOVE = 10;
inline constexpr int RF_HDRLEN = 88, RF_NAMELEN = 80, RF_DATALEN = 512;
inline constexpr int RF_PACKET = 600;
inline constexpr std::uint16_t RF_FAILED = 0xffff;   // operation field of a refusal
inline constexpr int RF_DEFPORT = 2001;
inline constexpr int NRSERVERS = 2, NRFILES = 4;
inline constexpr int RSHOSTLEN = 64;

inline constexpr int RS_FREE = 3, RS_CONNECTED = 2, RS_BUSY = 0;
inline constexpr int RFS_FREE = -1, RFS_OPEN = 1, RFS_CLOSING = 0;

struct rfserver {
    std::int16_t rsdev;
    std::int16_t rsstate;
    std::int16_t rsmutex;
    std::int16_t rsnfiles;
    std::uint8_t rspacket[RF_PACKET];
    ipaddr rsaddr;
    std::uint16_t rsport;
    char rshost[RSHOSTLEN];
    std::int16_t rsudp;
};

struct rffile {
    std::int16_t rfdev;
    char rfname[RF_NAMELEN + 1];
    std::int16_t rfstate;
    std::int16_t rfmode;
    std::int16_t rfmutex;
    std::int32_t rfpos;
    struct rfserver *rfserver;   // the server block
};

extern rfserver rfservers[NRSERVERS];
extern rffile rffiles[NRFILES];

// The master: open(RFMASTER, addr, &port) connects a server device.
int rfmopen(devent *dev, const char *addr, devarg port);
// The server devices.
int rsinit(devent *dev, int flag);
int rsopen(devent *dev, const char *name, devarg mode);
int rsclose(devent *dev);
int rscntl(devent *dev, int func, devarg first, devarg second);
// The file slots.
int rfinit(devent *dev, int flag);
int rfclose(devent *dev);
int rfread(devent *dev, char *buf, int count);
int rfwrite(devent *dev, const char *buf, int count);
int rfseek(devent *dev, std::int32_t pos);
int rfgetc(devent *dev);
int rfputc(devent *dev, char ch);
int rfcntl(devent *dev, int func, devarg first, devarg second);

// The host name a server device was mounted with (the namespace's listing).
const char *rfhostname(int dev);
// The server devices' mount: connect to addr:port and mount prefix on it
// as a remote entry with the replacement newprefix.  Results: OK/SYSERR.
int rfmount(const char *prefix, const ipaddr &addr, int port, const char *host,
            const char *newprefix);

}  // namespace vemo
