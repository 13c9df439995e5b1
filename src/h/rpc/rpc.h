// rpc.h - Sun RPC (version 2, RFC 1057) over UDP as a device family: the
// rpc master and its four slots, the slot control block, the client call,
// server calls and the port mapper.
//
// Call chains:
//   open(RPC) -> rpcopen -> rpcgetport [-> "rpcport" cache | remote GETPORT]
//   control(slot, RPC_CALL) -> rpccall -> rpcmakreq -> UDP write
//                                      -> rpcgetresp -> rpccheckreply
//   control(slot, RPC_LISTEN) -> rpclisten -> rpccheckcall -> new RPC_SERVCALL slot
//   control(slot, RPC_REPLY) -> rpcreply -> rpcmakreply -> UDP write
//   pmapd -> RPC_LISTEN on 100000:2 (UDP 111) -> pmapp -> pmapserve -> RPC_REPLY
//
// rpcmutex serialises claiming a free slot and nothing else: a slot is
// driven by the process that opened it, or the one a server call was handed
// to.  Everything this family prints goes to the console with kprint.
#pragma once

#include <cstdint>

#include "rpc/xdr.h"

namespace vemo {

inline constexpr int NRPC = 4;             // slot devices
inline constexpr int RPC_MAXMSG = 2028;    // largest request or reply

// Slot states and types.
inline constexpr int RPCSLOT_FREE = 1;
inline constexpr int RPCSLOT_USED = 2;
inline constexpr int RPC_CLIENT = 1;
inline constexpr int RPC_SERVER = 2;
inline constexpr int RPC_SERVCALL = 3;

// Status values.
inline constexpr int RPCS_OK = 1;
inline constexpr int RPCS_MISC = -10;
inline constexpr int RPCS_NOTREG = -11;
inline constexpr int RPCS_TIMEOUT = -13;
inline constexpr int RPCS_RPCMISMATCH = -14;
inline constexpr int RPCS_AUTHERROR = -15;
inline constexpr int RPCS_PROGUNAVAIL = -16;
inline constexpr int RPCS_GARBAGEARGS = -17;
inline constexpr int RPCS_PROGMISMATCH = -18;
inline constexpr int RPCS_PROCUNAVAIL = -19;
inline constexpr int RPCS_AUTHBADCRED = -20;
inline constexpr int RPCS_AUTHREJECTEDCRED = -21;
inline constexpr int RPCS_AUTHBADVERF = -22;
inline constexpr int RPCS_AUTHREJECTEDVERF = -23;
inline constexpr int RPCS_AUTHTOOWEAK = -24;

// Control codes of a slot.
enum rpccntlcode : int {
    RPC_SETINT = 10, RPC_SETUINT, RPC_SETENUM, RPC_SETBOOL, RPC_SETFLOAT, RPC_SETDOUBLE,
    RPC_SETSTRING, RPC_SETFOPAQ, RPC_SETVOPAQ, RPC_SETFORMAT,
    RPC_GETINT = 30, RPC_GETUINT, RPC_GETENUM, RPC_GETBOOL, RPC_GETFLOAT, RPC_GETDOUBLE,
    RPC_GETSTRING, RPC_GETFOPAQ, RPC_GETVOPAQ, RPC_GETFORMAT,
    RPC_REWIND = 50, RPC_CLEAR, RPC_GETVERS, RPC_SETPROC, RPC_SETRTO,
    RPC_SETRETRY = 57, RPC_GETRETRY, RPC_GETRTO, RPC_CALL, RPC_NEXTRESP, RPC_GETRHOST,
    RPC_GETRPORT, RPC_LISTEN, RPC_SETNEXTTMO, RPC_SETAUTH, RPC_GETAUTH, RPC_GETUID, RPC_GETGID,
    RPC_GETSTATUS, RPC_REPLY, RPC_GETXID, RPC_GETCALLVERS, RPC_GETPROC,
};

// Well-known numbers.
inline constexpr std::uint32_t PMAP_PROG = 100000;
inline constexpr std::uint32_t PMAP_VERS = 2;
inline constexpr std::uint16_t PMAP_PORT = 111;
inline constexpr int IPPROTO_UDP_ = 17;   // transport protocol number kept in proto
inline constexpr int RPC_SCRATCH = 400;   // credential and verifier bodies copied
inline constexpr int RPC_MACHSCRATCH = 256;

// The received-datagram record a slot holds: the sender's address and port,
// then the UDP data.
inline constexpr int RPC_RECVMAX = 2048;
struct rpcrecv {
    std::uint8_t src[4];
    std::uint16_t srcport;
    std::uint16_t len;            // bytes of data
    std::uint8_t data[RPC_RECVMAX];
};

// Slot control block.  The XDR cursors and status live in the xdrstate base.
struct rpcblk : xdrstate {
    std::int16_t dev = 0;
    std::int16_t state = RPCSLOT_FREE;
    std::int16_t sem = -1;
    std::int16_t type = 0;
    std::int16_t indirect = 0;
    std::uint32_t prog = 0;
    std::uint32_t vers = 0;
    std::uint32_t minvers = 0;
    std::uint32_t proc = 0;
    std::uint32_t xid = 0;
    std::uint16_t lport = 0;
    std::uint16_t rport = 0;
    std::int16_t udpdev = -1;
    std::int16_t proto = IPPROTO_UDP_;
    std::int16_t nexttmo = 0;
    std::uint16_t rto = 0;
    std::uint16_t srtt = 0;
    std::uint16_t sendtime = 0;
    std::uint16_t recvtime = 0;
    std::int16_t attempt = 0;
    std::int16_t maxattempt = 0;
    std::uint8_t rhost[4] = {};
    std::int16_t authtype = 1;
    std::int16_t uid = 32767;
    std::int16_t gid = 32767;
    rpcrecv *resppkt = nullptr;   // the message held, or null
    rpcrecv *rbuf = nullptr;      // the slot's receive record (resppkt points here when held)
    std::uint16_t resptotal = 0;
    std::uint8_t replyhost[4] = {};
    std::uint16_t replyport = 0;
    // A server call: the listener it came to (rpctab index) and that
    // listener's UDP slot and port, which its reply goes out from.
    std::int16_t listener = -1;
    std::int16_t listenudp = -1;
    std::uint16_t listenport = 0;
    std::int16_t credtype = 0;
    std::int16_t calluid = -1;
    std::int16_t callgid = -1;
    std::uint32_t callvers = 0;
    std::int16_t sent = 0;
    std::int16_t recv = 0;
    std::int16_t resent = 0;
    std::int16_t badrcv = 0;
};

extern rpcblk rpctab[NRPC];
extern std::int16_t rpcmutex;

// rpcdecimal: the decimal number at p (digits only, at most 32 bits).
// Results: the text after it, or null when there is none or it is too big.
const char *rpcdecimal(const char *p, std::uint32_t *out);

// rpcerrtext: the text of a status value.
const char *rpcerrtext(int status);

// ---------------------------------------------------------------------------
// Message building and checking (rpcmsg.cpp): no device, no process.

// rpcmakreq: build the call message of prpc into out (room for
// RPC_MAXMSG bytes), with machine as the AUTH_UNIX machine name.
// Results: its length, or SYSERR for an unknown authtype ("rpcmakreq() bad
// auth: %d") or a message that would not fit.
int rpcmakreq(const rpcblk *prpc, std::uint8_t *out, const char *machine);

// rpccheckreply: check the reply header in msg (len bytes, starting at the
// xid; xid and message type were checked by the caller).
// Results: OK with hdrlen the bytes of header before the results, or SYSERR
// with status the reason (a short message counts as RPCS_MISC).  Side
// effects: credtype, calluid, callgid, status; the diagnostics.
int rpccheckreply(rpcblk *prpc, const std::uint8_t *msg, std::uint16_t len, std::uint16_t *hdrlen);

// rpcsetresults: point the decode cursors of prpc at the results that
// follow a header of hdrlen bytes in its held message (for an indirect call
// the CALLIT port and length first).  Results: OK or SYSERR when the
// CALLIT result is cut short.
int rpcsetresults(rpcblk *prpc, std::uint16_t hdrlen);

// What a listener does with a received call.
enum class callverdict {
    accept,    // hand it over; hdrlen bytes of header precede the arguments
    reply,     // answer with the error reply of status, then drop
    badtype,   // not a call: count in badrcv and drop
    drop,      // drop silently (a verifier that is not AUTH_NULL, a short header)
};

// rpccheckcall: check the call header in msg (len bytes from the xid) on
// the listener prpc.  Side effects: xid, callvers, proc, credtype, calluid,
// callgid and status of prpc.
callverdict rpccheckcall(rpcblk *prpc, const std::uint8_t *msg, std::uint16_t len,
                         std::uint16_t *hdrlen);

// rpcmakreply: build the reply of prpc with status into out (room for
// RPC_MAXMSG bytes).  Results: its length, or SYSERR for a status without
// a reply form or results that do not fit.
int rpcmakreply(const rpcblk *prpc, int status, std::uint8_t *out);

// The adaptive time-out of one remote host.
void rpcrtoload(rpcblk *prpc, bool cached, std::uint16_t srtt);   // at open
void rpcrtoupdate(rpcblk *prpc);   // after each attempt of a call

// findserver: the first listening server slot of (prog, vers, proto),
// with a non-zero lport when port is non-zero.  Results: its index or -1.
int findserver(std::uint32_t prog, std::uint32_t vers, int proto, std::uint32_t port);

// ---------------------------------------------------------------------------
// The device (rpcdev.cpp, rpcserv.cpp).

int rpcminit(devent *dev, int flag);
int rpcopen(devent *dev, const char *name, devarg kind);
int rpcmcntl(devent *dev, int func, devarg first, devarg second);
int rpcinit(devent *dev, int flag);
int rpcclose(devent *dev);
int rpccntl(devent *dev, int func, devarg first, devarg second);

int rpccall(rpcblk *prpc);
int rpcnextresp(rpcblk *prpc);
int rpclisten(rpcblk *prpc, std::int16_t *newdev);
int rpcreply(rpcblk *prpc, int status);

// The transport under the slots: UDP datagram devices and the name
// service.  The table can be replaced by a test.
struct rpcnet {
    // open a UDP slot to host:port (port 0 and a null host: any sender) with
    // local port lport (0: any free one).  Results: device or SYSERR;
    // *bound the local port.
    int (*open)(const std::uint8_t *host, std::uint16_t port, std::uint16_t lport,
                std::uint16_t *bound);
    int (*close)(int udpdev);
    // send len bytes to host:port from the slot.  Results: OK or SYSERR.
    int (*send)(int udpdev, const std::uint8_t *host, std::uint16_t port, const std::uint8_t *data,
                int len);
    // receive the next datagram into r, waiting at most ticks (0: for
    // ever).  Results: OK, TIMEOUT or SYSERR.
    int (*recv)(int udpdev, rpcrecv *r, int ticks);
    int (*resolve)(const char *name, std::uint8_t *addr);   // name or dotted address
    int (*myaddr)(std::uint8_t *addr);
    int (*myname)(char *name, int size);
    int (*addrname)(const std::uint8_t *addr, char *name, int size);
    int (*broadcast)(std::uint8_t *addr);
    // the named caches
    int (*cachecreate)(const char *name, int maxent, int life);
    int (*cacheinsert)(int cache, const void *key, int keylen, const void *value, int vallen);
    int (*cachelookup)(int cache, const void *key, int keylen, void *buf, int *len);
};
extern rpcnet rpcio;
extern const rpcnet rpcudp;   // the real one, over the udp devices

// The port mapper (pmap.cpp).
int pmapd();
int pmapp(int slot);
int pmapserve(int slot);   // one call on a server-call slot, replied or dropped; the slot closed
int pmapstart();           // start pmapd once per run; OK or SYSERR
extern runmark pmapmark;

// Commands.
int cmd_rpc(int argc, char **argv);
int cmd_rpcinfo(int argc, char **argv);

}  // namespace vemo
