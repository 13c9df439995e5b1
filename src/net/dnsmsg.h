// dnsmsg.h - the DNS messages of the name resolver: one question out, the
// first answer back.
//
// Every routine here works on a message held in a buffer of known length and
// never reads or writes outside it: a name server is outside input.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemo {

inline constexpr int DNS_QBUFLEN = 128;   // the query buffer; replies are cut to it
inline constexpr int DNS_HDRLEN = 12;
inline constexpr std::uint16_t DNS_T_A = 1, DNS_T_PTR = 12, DNS_C_IN = 1;

// Build a standard query (identifier 0, recursion desired, one question)
// for name in buf.  Returns the message length, or -1 when a label is empty
// or longer than 63 bytes, or the question does not fit in cap bytes.
[[nodiscard]] int dnsquery(std::uint8_t *buf, int cap, const char *name, std::uint16_t qtype);

// The first answer's data in a reply of len bytes, whose question is the
// one sent (qlen = the query's length).  Results: the offset of the data
// (its length in *rdlen), or -1 when the reply is refused: an error code, no
// answer, or an answer that does not lie wholly inside the reply.
[[nodiscard]] int dnsanswer(const std::uint8_t *msg, int len, int qlen, int *rdlen);

// Read the domain name at off into out as "label.label", following
// compression pointers.  Returns false when the name leaves the message, a
// pointer loops, or out (cap bytes, NUL included) would overflow; out then
// holds what was collected so far.
[[nodiscard]] bool dnsname(const std::uint8_t *msg, int len, int off, char *out, std::size_t cap);

}  // namespace vemo
