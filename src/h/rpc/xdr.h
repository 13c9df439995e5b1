// xdr.h - the XDR layer of an rpc slot and the format language on top of it.
//
// Call chains:
//   control(slot, RPC_SET*) -> xdrset -> the slot's xbuf at argxix
//   control(slot, RPC_GET*) -> xdrget -> the received message at respxix
//   control(slot, RPC_SETFORMAT / RPC_GETFORMAT) -> rpcvformat -> rpcparse,
//       then xdrset / xdrget once per performance of each directive
//
// Nothing here takes a lock: a slot is driven by the one process that owns
// it.  Every diagnostic goes to the console with kprint.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#include "kernel/io.h"

namespace vemo {

// Item types, as the format letters and the control codes number them.
enum xdrtype : int {
    UINT = 1,
    ENUM = 2,
    BOOL = 3,
    INT = 4,
    FLOAT = 5,
    DOUBLE = 6,
    STRING = 7,
    FOPAQ = 8,
    VOPAQ = 9,
};

inline constexpr int RPC_XBUFSIZE = 2048;

// Slot status values this layer stores.
inline constexpr int RPCS_XDRERR = -101;
inline constexpr int RPCS_FMTERR = -102;

// The XDR state of an rpc slot: the fields of rpcblk (rpc.h) this layer
// works on, so that it can be driven on a record holding just these.
struct xdrstate {
    char *xbuf = nullptr;              // request or result buffer, xbufsize bytes
    std::uint16_t xbufsize = 0;
    std::uint16_t argxix = 0;          // write cursor in xbuf
    std::uint16_t argxlen = 0;         // largest argxix since the last clear
    const std::uint8_t *respdata = nullptr;  // undecoded rest of the message, or null
    std::uint16_t respxix = 0;         // read cursor from respdata
    std::uint16_t respxlen = 0;        // decodable bytes from respdata
    std::int16_t status = 1;           // the slot's last status
};

// Big-endian words: XDR's byte order, converted here and nowhere else in
// the rpc layer.
inline void xdrput32(void *p, std::uint32_t v) {
    auto *b = static_cast<std::uint8_t *>(p);
    b[0] = static_cast<std::uint8_t>(v >> 24);
    b[1] = static_cast<std::uint8_t>(v >> 16);
    b[2] = static_cast<std::uint8_t>(v >> 8);
    b[3] = static_cast<std::uint8_t>(v);
}
inline std::uint32_t xdrget32(const void *p) {
    auto *b = static_cast<const std::uint8_t *>(p);
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
           (std::uint32_t{b[2]} << 8) | b[3];
}

// xdrset: encode one item at argxix.  first is the value (UINT ENUM BOOL
// INT), the address of a double holding the value (FLOAT, written in single
// precision, and DOUBLE), the address of a NUL-terminated string (STRING) or
// of the bytes (FOPAQ, VOPAQ, with their number in second).
// Results: OK, or SYSERR when the item and its fill bytes do not fit or the
// type is unknown.  Side effects: the item and its zero fill in xbuf,
// argxix past it, argxlen raised to argxix; on failure nothing is written,
// "xdrset called, no more room for args... FIXME" is printed and status is
// RPCS_XDRERR.
int xdrset(xdrstate *prpc, int type, devarg first, devarg second = 0);

// xdrget: decode one item at respxix into first (null: skip it).  second is
// the capacity (STRING, NUL included), the count (FOPAQ) or the address of
// a 16-bit length, capacity in and item length out (VOPAQ).
// Results: OK or SYSERR (no message held, the item reaches past respxlen,
// unknown type).  Side effects: the destination filled, respxix past the
// item, its length word and its fill; on failure the cursor stays, the
// diagnostic is printed and status is RPCS_XDRERR.
int xdrget(xdrstate *prpc, int type, devarg first, devarg second = 0);

// The argument list of a format: arguments one after another in memory,
// each integer in 4 bytes, each address in a host pointer's 8 bytes and each
// double in 8, with no padding (read byte-wise, so no alignment is needed).
class xdrargs {
public:
    virtual ~xdrargs() = default;
    virtual std::uint32_t word() = 0;
    virtual void *addr() = 0;
    virtual double dbl() = 0;
};

class xdrarglist final : public xdrargs {
public:
    explicit xdrarglist(const void *list) : p_(static_cast<const std::uint8_t *>(list)) {}
    std::uint32_t word() override { return take<std::uint32_t>(); }
    void *addr() override { return take<void *>(); }
    double dbl() override { return take<double>(); }

private:
    template <class T> T take() {
        T v;
        std::memcpy(&v, p_, sizeof v);
        p_ += sizeof v;
        return v;
    }
    const std::uint8_t *p_;
};

// rpcpack: build an argument list of that layout from typed C++ values
// (integers and enums take 4 bytes, pointers 8, floating values 8 as a
// double).  N bounds the list; the size is checked when it is built.
template <std::size_t N = 256> struct rpcpack {
    std::uint8_t bytes[N];
    std::size_t used = 0;

    template <class... A> explicit rpcpack(A... args) { (put(args), ...); }

    template <class T> void put(T v) {
        if constexpr (std::is_pointer_v<T> || std::is_null_pointer_v<T>) {
            const void *p = v;
            raw(&p, sizeof p);
        } else if constexpr (std::is_floating_point_v<T>) {
            double d = v;
            raw(&d, sizeof d);
        } else {
            static_assert(std::is_integral_v<T> || std::is_enum_v<T>, "rpcpack: unsupported type");
            auto w = static_cast<std::uint32_t>(v);
            raw(&w, sizeof w);
        }
    }
    void raw(const void *p, std::size_t n) {
        if (used + n > N)
            __builtin_trap();   // a list larger than declared is a program fault
        std::memcpy(bytes + used, p, n);
        used += n;
    }
};

// Directions of rpcformat.
inline constexpr int XDR_ENCODE = 0;
inline constexpr int XDR_DECODE = 1;

// rpcvformat: encode (direction 0) or decode (1) the items a format
// describes, taking the arguments from args.
// Results: OK, or SYSERR on a syntax error (the rpcparse report, status
// RPCS_FMTERR) or a failing item (its own message, then "rpcformat: bad
// return from xdrget/xdrset"; the items before it stay done).
int rpcvformat(xdrstate *prpc, int direction, const char *format, xdrargs &args);

// rpcformat: the same with typed C++ arguments (packed as rpcpack does).
template <class... A>
int rpcformat(xdrstate *prpc, int direction, const char *format, A... args) {
    rpcpack<sizeof...(A) * 8 + 8> list(args...);
    xdrarglist src(list.bytes);
    return rpcvformat(prpc, direction, format, src);
}

}  // namespace vemo
