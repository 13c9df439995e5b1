// snmptest.h - building SNMP messages byte by byte for the tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "snmp/snmp.h"

namespace snmptest {

using bytes = std::vector<std::uint8_t>;

inline bytes hex(const char *s) {
    bytes out;
    while (*s) {
        while (*s == ' ')
            s++;
        if (!*s)
            break;
        out.push_back(static_cast<std::uint8_t>(std::stoul(std::string(s, 2), nullptr, 16)));
        s += 2;
    }
    return out;
}

// tlv: tag, the BER length (short or long form as needed), the content.
inline bytes tlv(std::uint8_t tag, const bytes &content) {
    bytes out{tag};
    std::uint8_t len[3];
    int n = vemo::lenencode(len, static_cast<unsigned>(content.size()));
    out.insert(out.end(), len, len + n);
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

inline bytes cat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// oid: an encoded identifier 1.3.6.1.2.1.subs (tag included), any number
// of sub-identifiers (more than a record can hold, for the refusals).
inline bytes oid(std::initializer_list<unsigned> subs) {
    bytes content(vemo::MIB2PREFIX, vemo::MIB2PREFIX + 5);
    for (unsigned s : subs) {
        if (s >= 16384)
            content.push_back(static_cast<std::uint8_t>(0x80 | (s >> 14)));
        if (s >= 128)
            content.push_back(static_cast<std::uint8_t>(0x80 | ((s >> 7) & 0x7F)));
        content.push_back(static_cast<std::uint8_t>(s & 0x7F));
    }
    return tlv(vemo::ASN_OBJID, content);
}

inline bytes null() { return {0x05, 0x00}; }
inline bytes integer(std::int32_t v, std::uint8_t tag = vemo::ASN_INT) {
    std::uint8_t buf[8];
    buf[0] = tag;
    int n = vemo::intencode(buf + 1, tag, v);
    return bytes(buf, buf + n + 1);
}
inline bytes octets(const std::string &s) { return tlv(0x04, bytes(s.begin(), s.end())); }

inline bytes vb(const bytes &name, const bytes &value) { return tlv(0x30, cat({name, value})); }

// message: a whole SNMPv1 message with the given PDU type and bindings.
inline bytes message(std::uint8_t pdu, std::initializer_list<bytes> binds,
                     const std::string &community = "anotha", bytes reqid = {0x12, 0x34}) {
    bytes list;
    for (const auto &b : binds)
        list.insert(list.end(), b.begin(), b.end());
    return tlv(0x30, cat({hex("02 01 00"), octets(community),
                          tlv(pdu, cat({tlv(0x02, reqid), hex("02 01 00 02 01 00"), tlv(0x30, list)}))}));
}

}  // namespace snmptest
