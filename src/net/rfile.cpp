// rfile.cpp - the remote-file client.
//
// open(RFMASTER, addr, &port) -> rfmopen: a server device on a UDP slot
// open(server, name, mode) -> rsopen: a file slot, RF_OPEN
// read/write/... on a slot -> exchange(): one request, one reply, tried twice
//
// The server is outside this system; only the wire format binds it.  A
// reply is believed only as far as the datagram that carried it.

#include <cstring>

#include "dev/file.h"
#include "dev/name.h"
#include "dev/print.h"
#include "devices.h"
#include "kernel/kernel.h"
#include "net/rfile.h"
#include "net/udp.h"

namespace vemo {

// Gives programs file access on a remote server by turning their calls into request datagrams and
// waiting for the answers. A server slot owns the UDP device, the packet buffer and a mutex; a
// file slot keeps its name, mode and position and points to its server. The init functions must
// run first, since they set the ioblk through which later calls reach their slot. A server must be
// connected before files can be opened on it, and it cannot be closed while rsnfiles is above
// zero. Code that needs both mutexes takes the file's before the server's.
rfserver rfservers[NRSERVERS];
rffile rffiles[NRFILES];

namespace {

// Counts all sends, so a request is repeated once at most.
constexpr int TRIES = 2;

// Stores the high byte first whatever the host's byte order or the pointer's alignment: 0x01020304
// becomes 1, 2, 3, 4.
void put32(std::uint8_t *p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24), p[1] = std::uint8_t(v >> 16), p[2] = std::uint8_t(v >> 8),
    p[3] = std::uint8_t(v);
}
void put16(std::uint8_t *p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8), p[1] = std::uint8_t(v); }
// Each byte is widened before its shift, because a promoted int shifted by 24 could run into the
// sign bit.
std::uint32_t get32(const std::uint8_t *p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t get16(const std::uint8_t *p) { return std::uint16_t(p[0] << 8 | p[1]); }

// Operations 4 and 9 are in both lists, so they send len bytes and also expect len bytes back.
bool carriesdata(int op) { return op == RF_WRITE || op == RF_RENAME || op == 4 || op == 9; }
bool returnsdata(int op) { return op == RF_READ || op == 4 || op == 9; }

rfserver *serverof(devent *dev) { return static_cast<rfserver *>(dev->ioblk); }
rffile *fileof(devent *dev) { return static_cast<rffile *>(dev->ioblk); }

// A semaphore held for the life of the guard.
class hold {
public:
    explicit hold(int sem) : sem_(sem) { semwait(sem_); }
    ~hold() { semsignal(sem_); }
    // A copy's destructor would signal the semaphore a second time for a single wait.
    hold(const hold &) = delete;
    hold &operator=(const hold &) = delete;

private:
    int sem_;
};

// One exchange with server s, its rsmutex held by the caller.  pos is the
// file position sent; len the data bytes sent (out) or wanted (in), or the
// mode bits or test value of an open or access.  Results: SYSERR, or the
// reply (its position in *newpos, its length, checked against what came,
// as the result).
int exchange(rfserver &s, int op, const char *name, std::int32_t pos, int len, const void *out,
             void *in, std::int32_t *newpos) {
    if (len > RF_DATALEN && op != 4 && op != 9)
        return SYSERR;
    // A negative length would turn into a huge size in the memcpy below.
    if (len < 0)
        return SYSERR;
    // Request and reply share this one buffer, so rsmutex must stay held until the reply's data
    // has been copied out.
    std::uint8_t *pk = s.rspacket;
    std::memset(pk, 0, RF_HDRLEN);
    put32(pk, static_cast<std::uint32_t>(pos));
    put16(pk + 4, static_cast<std::uint16_t>(len));
    put16(pk + 6, static_cast<std::uint16_t>(op));
    std::strncpy(reinterpret_cast<char *>(pk + 8), name ? name : "", RF_NAMELEN - 1);
    // A write of 100 bytes sends RF_HDRLEN + 100 and asks for RF_HDRLEN back; a read of 100 does
    // the reverse.
    int reqlen = RF_HDRLEN, replen = RF_HDRLEN;
    if (carriesdata(op)) {
        std::memcpy(pk + RF_HDRLEN, out, static_cast<std::size_t>(len));
        reqlen += len;
    }
    if (returnsdata(op))
        replen += len;

    // Replies are not matched to requests, so one left over from an earlier exchange would pass
    // for this one's answer.
    control(s.rsudp, UC_CLEAR);
    int got = SYSERR;
    for (int i = 0; i < TRIES; i++) {
        // A failed send ends the exchange at once; only a failed or timed-out read leads to
        // another try.
        if (write(s.rsudp, reinterpret_cast<char *>(pk), reqlen) == SYSERR)
            return SYSERR;
        got = read(s.rsudp, reinterpret_cast<char *>(pk), replen);
        if (got != SYSERR && got != TIMEOUT)
            break;
    }
    // The length test comes before the operation field is read, since a short reply would leave
    // bytes of the request there.
    if (got == SYSERR || got == TIMEOUT || got < RF_HDRLEN || get16(pk + 6) == RF_FAILED)
        return SYSERR;
    // Reached only on success, so a failed exchange leaves the caller's position as it was.
    if (newpos)
        *newpos = static_cast<std::int32_t>(get32(pk));
    int done = get16(pk + 4);
    if (!returnsdata(op))
        return op == RF_WRITE ? done : OK;
    // A server's length is believed only as far as its datagram carried data.
    if (done > len)
        done = len;
    // If 100 bytes were wanted and the reply claims 80 but carries 50 after its header, done ends
    // as 50.
    if (done > got - RF_HDRLEN)
        done = got - RF_HDRLEN;
    std::memcpy(in, pk + RF_HDRLEN, static_cast<std::size_t>(done));
    return done;
}

// An operation of a server named by its device: control and the namespace.
int serverop(rfserver &s, int op, const char *name, int len, const void *out) {
    if (s.rsstate != RS_CONNECTED)
        return SYSERR;
    intmask m;
    hold h(s.rsmutex);
    return exchange(s, op, name, 0, len, out, nullptr, nullptr) == SYSERR ? SYSERR : OK;
}

// The first argument is the remote name; what the second means depends on func.
int filecontrol(rfserver &s, int func, devarg first, devarg second) {
    const char *name = reinterpret_cast<const char *>(first);
    switch (func) {
    case FILEC_REMOVE:
        return serverop(s, RF_REMOVE, name, 0, nullptr);
    case FILEC_ACCESS:
        // The cast keeps the value from 0 to 65535, so exchange does not refuse it as negative.
        return serverop(s, RF_ACCESS, name, static_cast<std::uint16_t>(second), nullptr);
    case FILEC_RENAME: {
        const char *to = reinterpret_cast<const char *>(second);
        // The closing zero travels too: "abc" sends 4 bytes.
        int n = static_cast<int>(std::strlen(to)) + 1;
        return serverop(s, RF_RENAME, name, n, to);
    }
    default:
        return SYSERR;
    }
}

}  // namespace

// Claims a slot, opens its UDP device, then publishes the slot as connected. portarg points to a
// 16-bit port and is not the port itself.
int rfmopen(devent *, const char *addr, devarg portarg) {
    if (!addr || !portarg)
        return SYSERR;
    ipaddr a;
    std::memcpy(a.b, addr, IP_ALEN);
    std::uint16_t port = *reinterpret_cast<const std::uint16_t *>(portarg);
    rfserver *s = nullptr;
    {
        intmask m;
        // The scan goes on past a free slot because a later one may already hold the same address
        // and port; busy slots count as holders too.
        for (rfserver &r : rfservers) {
            if (r.rsstate == RS_FREE)
                s = &r;   // the later free block wins
            else if (r.rsaddr == a && r.rsport == port)
                return SYSERR;
        }
        if (!s)
            return SYSERR;
        // Reserves the slot while the UDP device is opened outside this block.
        s->rsstate = RS_BUSY;
        s->rsaddr = a;
        s->rsport = port;
    }
    int udp = open(UDPMASTER, nullptr, 0);
    if (udp == SYSERR) {
        s->rsstate = RS_FREE;
        return SYSERR;
    }
    int mode = UM_DATA | UM_TIMED, fport = port;   // data records, reads time out
    control(udp, UC_SETMODE, mode);
    control(udp, UC_SETFPORT, fport);
    control(udp, UC_SETFADDR, reinterpret_cast<devarg>(a.b));
    intmask m;
    s->rsudp = static_cast<std::int16_t>(udp);
    s->rsnfiles = 0;
    semreset(s->rsmutex, 1);
    // Set last, because the other server calls take this state to mean that rsudp and the mutex
    // are ready.
    s->rsstate = RS_CONNECTED;
    return s->rsdev;
}

int rsinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    if (dev->mdev < 0 || dev->mdev >= NRSERVERS)
        return SYSERR;
    rfserver &s = rfservers[dev->mdev];
    std::memset(&s, 0, sizeof s);
    s.rsdev = dev->num;
    s.rsnfiles = 0;
    s.rsstate = RS_FREE;
    // Created here once; opening and closing only reset its count to 1.
    s.rsmutex = static_cast<std::int16_t>(semcreate(1));
    s.rsudp = -1;
    dev->ioblk = &s;
    return OK;
}

// Claims a file slot first and asks the server second, giving the slot back if the server refuses
// or stays silent.
int rsopen(devent *dev, const char *name, devarg modearg) {
    rfserver &s = *serverof(dev);
    if (s.rsstate != RS_CONNECTED || !name || std::strlen(name) > RF_NAMELEN)
        return SYSERR;
    int mode = dfmode(reinterpret_cast<const char *>(modearg));
    if (mode == SYSERR)
        return SYSERR;
    rffile *f = nullptr;
    {
        intmask m;
        for (rffile &r : rffiles)
            if (r.rfstate == RFS_FREE) {
                f = &r;
                break;
            }
        if (!f)
            return SYSERR;
        f->rfstate = RFS_OPEN;
        std::strncpy(f->rfname, name, RF_NAMELEN);
        // A name of exactly RF_NAMELEN characters leaves strncpy no room for a terminator.
        f->rfname[RF_NAMELEN] = '\0';
        f->rfmode = static_cast<std::int16_t>(mode);
        f->rfpos = 0;
        f->rfserver = &s;
        // Counted before the request goes out, so that rsclose refuses while this open is still
        // waiting.
        s.rsnfiles++;
    }
    int r;
    {
        intmask m;
        hold hf(f->rfmutex);
        hold hs(s.rsmutex);
        // The mode bits travel in the length field, and no data follows.
        r = exchange(s, RF_OPEN, f->rfname, 0, mode, nullptr, nullptr, nullptr);
    }
    if (r == SYSERR) {
        intmask m;
        s.rsnfiles--;
        f->rfstate = RFS_FREE;
        return SYSERR;
    }
    return f->rfdev;
}

int rsclose(devent *dev) {
    rfserver &s = *serverof(dev);
    intmask m;
    if (s.rsstate != RS_CONNECTED || s.rsnfiles > 0)
        return SYSERR;
    s.rsstate = RS_BUSY;
    close(s.rsudp);
    semreset(s.rsmutex, 1);
    s.rsudp = -1;
    s.rshost[0] = '\0';
    s.rsstate = RS_FREE;
    return OK;
}

int rscntl(devent *dev, int func, devarg first, devarg second) {
    return filecontrol(*serverof(dev), func, first, second);
}

int rfinit(devent *dev, int flag) {
    if (!flag)
        return OK;
    if (dev->mdev < 0 || dev->mdev >= NRFILES)
        return SYSERR;
    rffile &f = rffiles[dev->mdev];
    std::memset(&f, 0, sizeof f);
    f.rfdev = dev->num;
    f.rfstate = RFS_FREE;
    f.rfmutex = static_cast<std::int16_t>(semcreate(1));
    f.rfpos = 0;
    dev->ioblk = &f;
    return OK;
}

// The result of the exchange is ignored: the slot is freed even when the server does not answer.
int rfclose(devent *dev) {
    rffile &f = *fileof(dev);
    if (f.rfstate != RFS_OPEN)
        return SYSERR;
    rfserver &s = *f.rfserver;
    intmask m;
    {
        hold hf(f.rfmutex);
        // Calls that test the state from here on are refused.
        f.rfstate = RFS_CLOSING;
        hold hs(s.rsmutex);
        exchange(s, RF_CLOSE, f.rfname, 0, 0, nullptr, nullptr, nullptr);
    }
    s.rsnfiles--;
    semreset(f.rfmutex, 1);
    f.rfstate = RFS_FREE;
    return OK;
}

// Asks for one datagram's worth at most, so a larger count comes back short and the caller must
// read again.
int rfread(devent *dev, char *buf, int count) {
    rffile &f = *fileof(dev);
    if (f.rfstate != RFS_OPEN || count < 0)
        return SYSERR;
    if (count > RF_DATALEN)
        count = RF_DATALEN;
    intmask m;
    hold hf(f.rfmutex);
    hold hs(f.rfserver->rsmutex);
    std::int32_t pos = f.rfpos;
    int n = exchange(*f.rfserver, RF_READ, f.rfname, f.rfpos, count, nullptr, buf, &pos);
    if (n == SYSERR)
        return SYSERR;
    // The new position is the one the server reported, not the old one plus n.
    f.rfpos = pos;
    // No data becomes EOF, which also holds for a count of zero.
    return n == 0 ? EOF : n;
}

// Sends the data in pieces: RF_DATALEN + 10 bytes go as two, the last of 10. A failure part way
// returns SYSERR, though earlier pieces have been sent and rfpos has moved past them.
int rfwrite(devent *dev, const char *buf, int count) {
    rffile &f = *fileof(dev);
    if (f.rfstate != RFS_OPEN || count < 0)
        return SYSERR;
    intmask m;
    // Held across the pieces, so another call on this file cannot move rfpos between them; the
    // server's mutex is released after each piece.
    hold hf(f.rfmutex);
    for (int done = 0; done < count;) {
        int piece = count - done < RF_DATALEN ? count - done : RF_DATALEN;
        hold hs(f.rfserver->rsmutex);
        std::int32_t pos = f.rfpos;
        if (exchange(*f.rfserver, RF_WRITE, f.rfname, f.rfpos, piece, buf + done, nullptr, &pos) ==
            SYSERR)
            return SYSERR;
        f.rfpos = pos;
        done += piece;
    }
    return count;
}

// Sends nothing: the next read or write carries the new position.
int rfseek(devent *dev, std::int32_t pos) {
    rffile &f = *fileof(dev);
    if (f.rfstate != RFS_OPEN)
        return SYSERR;
    intmask m;
    hold hf(f.rfmutex);
    f.rfpos = pos;
    return OK;
}

int rfgetc(devent *dev) {
    char ch;
    int n = rfread(dev, &ch, 1);
    // The cast returns byte 0xFF as 255, not as -1.
    return n == 1 ? static_cast<unsigned char>(ch) : n;
}

int rfputc(devent *dev, char ch) { return rfwrite(dev, &ch, 1) == 1 ? OK : SYSERR; }

// Needs an open file, yet remove, access and rename act on the names passed in, not on this file's
// own.
int rfcntl(devent *dev, int func, devarg first, devarg second) {
    rffile &f = *fileof(dev);
    if (f.rfstate != RFS_OPEN)
        return SYSERR;
    if (func == 1) {   // drop datagrams queued on the server's slot
        control(f.rfserver->rsudp, UC_CLEAR);
        return OK;
    }
    return filecontrol(*f.rfserver, func, first, second);
}

// The result points into the server's slot, so it changes when that slot is closed or mounted
// again; a device that is no server gives null.
const char *rfhostname(int dev) {
    for (const rfserver &s : rfservers)
        if (s.rsdev == dev)
            return s.rshost;
    return nullptr;
}

int rfmount(const char *prefix, const ipaddr &addr, int port, const char *host,
            const char *newprefix) {
    std::uint16_t p = static_cast<std::uint16_t>(port);
    int dev;
    {
        intmask m;
        dev = open(RFMASTER, reinterpret_cast<const char *>(addr.b), reinterpret_cast<devarg>(&p));
    }
    if (dev == SYSERR) {
        dwrite(CONSOLE, "\007");
        return SYSERR;
    }
    rfserver &s = *serverof(&devtable[dev]);
    std::strncpy(s.rshost, host, RSHOSTLEN - 1);
    s.rshost[RSHOSTLEN - 1] = '\0';
    if (nsmount(prefix, dev, newprefix ? newprefix : "", 1) == SYSERR) {
        // Undoes the open, so a failed mount does not keep a server slot.
        close(dev);
        return SYSERR;
    }
    return OK;
}

}  // namespace vemo
