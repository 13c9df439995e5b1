// Replies from a name server and a BOOTP server: the answer walk, the name
// reader, the BOOTP option walk and the datagram check on whatever arrives.
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/bootpmsg.h"
#include "net/dnsmsg.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte picks the length of the question as sent.
    int qlen = vemo::DNS_HDRLEN + data[0] % 64;
    std::vector<std::uint8_t> msg(data + 1, data + size);   // exact size: ASan sees overreads
    const int len = static_cast<int>(msg.size());
    // The question as sent is the reply's own first qlen bytes, so the
    // fuzzer reaches the record walk and the alias chain as well as the
    // checks of identifier, flags and question.  An answer lies after the
    // question and inside the reply.
    int rdlen = 0;
    int at = -1;
    if (qlen <= len) {
        std::vector<std::uint8_t> query(msg.begin(), msg.begin() + qlen);
        at = vemo::dnsanswer(msg.data(), len, query.data(), qlen, &rdlen);
        if (at >= 0 && (at < qlen || rdlen > len - at))
            __builtin_trap();
        std::uint8_t other[vemo::DNS_QBUFLEN];
        int olen = vemo::dnsquery(other, sizeof other, "x.example", vemo::DNS_T_A,
                                  static_cast<std::uint16_t>(msg[0] << 8 | msg[1]));
        if (olen > 0)
            (void)vemo::dnsreplyto(msg.data(), len, other, olen);
    }
    char name[64];
    if (at >= 0)
        (void)vemo::dnsname(msg.data(), len, at, name, sizeof name);
    for (int off = 0; off < len && off < 40; off++)
        (void)vemo::dnsname(msg.data(), len, off, name, sizeof name);

    const std::uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
    vemo::bootpinfo b;
    if (vemo::bootpreply(msg.data(), len, mac, b) == vemo::bootpstatus::ok &&
        (b.yiaddr[0] == 0 || b.yiaddr[0] == 127 || b.yiaddr[0] >= 224))
        __builtin_trap();   // an address no host can have was taken
    // The same bytes as the IP datagram around a reply: the message found
    // lies inside what arrived.
    int n = vemo::bootpdatagram(msg.data(), len);
    if (n >= 0 && 28 + n > len)
        __builtin_trap();
    return 0;
}
