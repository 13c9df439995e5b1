// dnsmsg.h - the DNS messages of the name resolver: one question out, the
// answer to it back.
//
// Every routine here works on a message held in a buffer of known length and
// never reads or writes outside it: a name server is outside input, and so
// is anyone else on the network who sends a datagram to the query's port.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vemo {

inline constexpr int DNS_QBUFLEN = 128;   // a query, and the longest name asked for
inline constexpr int DNS_MSGLEN = 512;    // a reply over UDP; longer ones are cut to it
inline constexpr int DNS_HDRLEN = 12;
inline constexpr int DNS_MAXCHAIN = 8;    // aliases followed inside one reply
inline constexpr std::uint16_t DNS_T_A = 1, DNS_T_CNAME = 5, DNS_T_PTR = 12, DNS_C_IN = 1;

// Build a standard query (identifier id, recursion desired, one question)
// for name in buf.  Returns the message length, or -1 when a label is empty
// or longer than 63 bytes, or the question does not fit in cap bytes.
[[nodiscard]] int dnsquery(std::uint8_t *buf, int cap, const char *name, std::uint16_t qtype,
                           std::uint16_t id = 0);

// Does the message of len bytes reply to the query of qlen bytes: the same
// identifier, the response bit set, a standard query, and exactly the
// question sent (name compared without regard to case, type and class)?
// A message that fails this is not an answer at all; the caller ignores it
// and waits on.
[[nodiscard]] bool dnsreplyto(const std::uint8_t *msg, int len, const std::uint8_t *query,
                              int qlen);

// The data of the answer to the query's question in a reply (dnsreplyto
// holds): a record whose owner is the name asked for, of class IN and of
// the type asked for; an alias (CNAME) for the name is followed to its
// target inside the same reply, at most DNS_MAXCHAIN times.  Records for
// other names, classes or types are passed over.  Results: the offset of
// the data (its length in *rdlen), or -1 when the reply carries an error
// code, no such answer, or records that do not lie wholly inside it.
[[nodiscard]] int dnsanswer(const std::uint8_t *msg, int len, const std::uint8_t *query,
                            int qlen, int *rdlen);

// Read the domain name at off into out as "label.label", following
// compression pointers.  Returns false when the name leaves the message, a
// pointer loops, or out (cap bytes, NUL included) would overflow; out then
// holds what was collected so far.
[[nodiscard]] bool dnsname(const std::uint8_t *msg, int len, int off, char *out, std::size_t cap);

}  // namespace vemo
