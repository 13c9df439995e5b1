// apps_local.h - the network applications' shared pieces: the TFTP packet
// check and the remote-login output filter, open to their tests and fuzzers.
#pragma once

#include <cstdint>

#include "kernel/io.h"

namespace vemo {

// TFTP.
inline constexpr int TFTP_RRQ = 1, TFTP_WRQ = 2, TFTP_DATA = 3, TFTP_ACK = 4, TFTP_ERROR = 5;
inline constexpr int TFTP_BLOCK = 512;
inline constexpr int TFTP_DGHDR = 8;
// tftpcheck's results; an ERROR packet gives -100 - its code.
inline constexpr int TFTP_MATCH = 1, TFTP_OTHER = 0, TFTP_ILLEGAL = -1;
unsigned tftpget16(const char *p);
// put16: v as a 16-bit number in network order at p.
inline void put16(char *p, unsigned v) {
    p[0] = static_cast<char>(v >> 8);
    p[1] = static_cast<char>(v);
}
// tftpcheck: what the packet of len bytes is to a transfer waiting for
// opcode and block; for an ERROR with code 0 *errtext is its message (the
// packet must be followed by a zero byte).
int tftpcheck(const char *pkt, int len, int opcode, int block, const char **errtext);
int tftperror(int slot, const char *sbuf, int code, const char *text);
int tftpxfer(int slot, char *sbuf, int slen, char *rbuf, int rmax, int opcode, int block,
             bool peerknown);

// The remote-login output filter over any byte source: next() gives the
// next byte or -1 at the end, and the screen actions go to out.
struct rlscreen {
    virtual ~rlscreen() = default;
    virtual void putc(char c) = 0;
    virtual void clear() = 0;                       // the whole text area
    virtual void color(const char *attr) = 0;
    virtual void gotoxy(int col, int row) = 0;     // refused outside the text area
    virtual void eol() = 0;                         // erase to the end of the line
    virtual void eos() = 0;                         // erase to the end of the text area
    virtual int col() = 0;
    virtual int row() = 0;
};
struct rlsource {
    virtual ~rlsource() = default;
    virtual int next() = 0;
};
void rlfilter(rlsource &in, rlscreen &out);

// The finger answer for this system.
int fingerlocal(int dev, const char *user);

}  // namespace vemo
