// Replies from a name server and a BOOTP server: the answer walk, the name
// reader and the BOOTP option walk on whatever arrives.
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
    int rdlen = 0;
    int at = vemo::dnsanswer(msg.data(), len, qlen, &rdlen);
    char name[64];
    if (at >= 0)
        (void)vemo::dnsname(msg.data(), len, at, name, sizeof name);
    for (int off = 0; off < len && off < 40; off++)
        (void)vemo::dnsname(msg.data(), len, off, name, sizeof name);

    const std::uint8_t mac[6] = {0x52, 0x54, 0, 0x12, 0x34, 0x56};
    vemo::bootpinfo b;
    (void)vemo::bootpreply(msg.data(), len, mac, b);
    return 0;
}
