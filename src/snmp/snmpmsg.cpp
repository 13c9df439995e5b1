// snmpmsg.cpp - the encoding subset of SNMP version 1, the parser and the
// builder of whole messages.
//
// snmpd:   read -> snmpparse -> snmpbinds -> dispatch -> snmpbuild -> write
// client:  snmpbuild -> write -> read -> snmpparse -> snmpbinds
//
// The decoders never read outside the bytes they are given: every element's
// length is checked against what is left of the element around it before
// anything inside it is looked at.

#include <cstring>

#include "snmp/snmp.h"

namespace vemo {

// ---------------------------------------------------------------------------
// Identifiers.

bool oideq(const snmpoid &a, const snmpoid &b) {
    // Lengths are compared first, so the memcmp covers only entries in use on both sides; whatever
    // lies in id past len plays no part.
    return a.len == b.len && std::memcmp(a.id, b.id, a.len * sizeof a.id[0]) == 0;
}

// The order is lexicographic by number, not by text, and only the sign of the result counts.
int oidcmp(const snmpoid &a, const snmpoid &b) {
    int n = a.len < b.len ? a.len : b.len;
    for (int i = 0; i < n; i++)
        if (a.id[i] != b.id[i])
            return a.id[i] < b.id[i] ? -1 : 1;
    // With all shared entries equal the shorter identifier sorts first: 1.2 against 1.2.0 gives 2
    // - 3 = -1.
    return a.len - b.len;
}

// A strict prefix: an identifier is not a prefix of itself, while an empty one is a prefix of
// every non-empty one.
bool oidprefix(const snmpoid &pre, const snmpoid &oid) {
    return pre.len < oid.len && std::memcmp(pre.id, oid.id, pre.len * sizeof pre.id[0]) == 0;
}

const char *snmpcommunity() { return pc::setting("snmp community", "anotha"); }

// ---------------------------------------------------------------------------
// Primitive codecs.

int lendecode(const std::uint8_t *p, const std::uint8_t *end, unsigned &len) {
    // The result is the number of length bytes used, and 0 means failure, with len left as it was.
    // The bytes 82 01 2C give len 300 and result 3. Whether len bytes of content really follow is
    // for the caller to check, as cursor::element does.
    if (p >= end)
        return 0;
    if (*p < 0x80) {
        len = *p;
        return 1;
    }
    int n = *p & 0x7F;
    // At most two length bytes; 0x80 (indefinite form) is not BER for SNMP.
    if (n < 1 || n > 2 || end - p < n + 1)
        return 0;
    len = 0;
    for (int i = 1; i <= n; i++)
        len = (len << 8) | p[i];
    return n + 1;
}

// Writes the shortest form and returns its size: 100 is 64, 200 is 81 C8, 300 is 82 01 2C. Bits
// above the low 16 are dropped, so len must not exceed 0xFFFF. The size sums in snmpbuild repeat
// these thresholds and have to change together with them.
int lenencode(std::uint8_t *out, unsigned len) {
    if (len < 128) {
        out[0] = static_cast<std::uint8_t>(len);
        return 1;
    }
    if (len <= 255) {
        out[0] = 0x81;
        out[1] = static_cast<std::uint8_t>(len);
        return 2;
    }
    out[0] = 0x82;
    out[1] = static_cast<std::uint8_t>(len >> 8);
    out[2] = static_cast<std::uint8_t>(len);
    return 3;
}

// intdecode: two's complement, most significant first.  Five bytes are
// accepted only as an unsigned 32-bit value after a 0x00 byte (the form in
// which Counter, Gauge and TimeTicks of 2^31 and above travel, ours
// included); any other length past four decodes as 0.
std::int32_t intdecode(const std::uint8_t *p, unsigned n) {
    if (n == 5 && p[0] == 0x00) {
        p++;
        n = 4;
    }
    if (n == 0 || n > 4)
        return 0;
    // Starting from all ones when the sign bit is set extends the sign as bytes shift in: the
    // single byte FE becomes FFFFFFFE, which is -2.
    std::uint32_t v = (p[0] & 0x80) ? 0xFFFFFFFFu : 0;
    for (unsigned i = 0; i < n; i++)
        v = (v << 8) | p[i];
    return static_cast<std::int32_t>(v);
}

namespace {

bool isunsigned(std::uint8_t tag) {
    return tag == ASN_COUNTER || tag == ASN_GAUGE || tag == ASN_TIMETICKS;
}

}  // namespace

// Writes the length byte and the content but not the tag, and returns the bytes written, at most
// 6.
int intencode(std::uint8_t *out, std::uint8_t tag, std::int32_t v) {
    std::uint32_t mag;
    // The negation goes through 64 bits because the most negative 32-bit value has no positive
    // counterpart in 32 bits.
    if (isunsigned(tag))
        mag = static_cast<std::uint32_t>(v);
    else
        mag = v < 0 ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(v)) : static_cast<std::uint32_t>(v);
    // Each limit is half of what the bytes could hold, which keeps the top bit free for the sign:
    // 128 takes two bytes, 00 80, because 80 alone would decode as -128.
    int n = mag < 128 ? 1 : mag < 32768 ? 2 : mag < 8388608 ? 3 : 4;
    int pos = 0;
    // Here n is 4, and the extra zero byte keeps the value from reading as negative: 0x80000000
    // goes out as 05 00 80 00 00 00, the five-byte form intdecode accepts.
    if (isunsigned(tag) && mag >= 0x80000000u) {
        out[pos++] = 5;
        out[pos++] = 0x00;
    } else {
        out[pos++] = static_cast<std::uint8_t>(n);
    }
    std::uint32_t u = static_cast<std::uint32_t>(v);
    for (int i = n - 1; i >= 0; i--)
        out[pos++] = static_cast<std::uint8_t>(u >> (8 * i));
    return pos;
}

// Only identifiers under MIB2PREFIX are accepted, and the prefix is not stored: oid holds just the
// sub-identifiers after it. The prefix alone decodes to an empty oid. On SYSERR oid may be partly
// filled.
int oiddecode(const std::uint8_t *p, unsigned n, snmpoid &oid) {
    if (n < sizeof MIB2PREFIX || std::memcmp(p, MIB2PREFIX, sizeof MIB2PREFIX) != 0)
        return SYSERR;
    oid.len = 0;
    std::uint32_t sub = 0;
    bool open = false;   // a sub-identifier has begun and not ended
    for (unsigned i = sizeof MIB2PREFIX; i < n; i++) {
        // Seven bits come from each byte and the high bit says that more follow: 82 2C gives 2 *
        // 128 + 44 = 300. Testing the limit after every byte keeps sub within the 16 bits of an id
        // entry and stops a long run of continuation bytes from overflowing it.
        sub = (sub << 7) | (p[i] & 0x7F);
        if (sub > 0xFFFF)
            return SYSERR;
        open = true;
        if (p[i] & 0x80)
            continue;
        if (oid.len >= SNMPMAXOID)
            return SYSERR;
        oid.id[oid.len++] = static_cast<std::uint16_t>(sub);
        sub = 0;
        open = false;
    }
    // Content that ends on a byte with its high bit set has cut a sub-identifier short.
    return open ? SYSERR : OK;
}

// The reverse of oiddecode: puts the prefix back and writes length and content without the tag.
// The length byte is reserved at out[0] and filled in last, when the size is known.
int oidencode(std::uint8_t *out, const snmpoid &oid) {
    int pos = 1;
    std::memcpy(out + pos, MIB2PREFIX, sizeof MIB2PREFIX);
    pos += sizeof MIB2PREFIX;
    for (int i = 0; i < oid.len; i++) {
        unsigned s = oid.id[i];
        // A 16-bit number needs at most three groups of seven bits, the highest first: 300 becomes
        // 82 2C, and 20000 becomes 81 9C 20.
        if (s >= 16384)
            out[pos++] = static_cast<std::uint8_t>(0x80 | (s >> 14));
        if (s >= 128)
            out[pos++] = static_cast<std::uint8_t>(0x80 | ((s >> 7) & 0x7F));
        out[pos++] = static_cast<std::uint8_t>(s & 0x7F);
    }
    out[0] = static_cast<std::uint8_t>(pos - 1);   // at most 5 + 3 * 32 bytes
    return pos;
}

// A string is not copied: it points into the message, whose buffer must outlive the use of the
// binding. An owned string already in b is not released here, so b should hold none. The type is
// set last and stays unchanged on SYSERR.
int valstore(snmpbind *b, std::uint8_t tag, const std::uint8_t *p, unsigned n) {
    switch (tag) {
    case ASN_INT:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        b->value.num = intdecode(p, n);
        break;
    case ASN_OCTSTR:
        b->value.str.ptr = p;
        b->value.str.len = static_cast<std::uint16_t>(n);
        b->strowned = false;
        break;
    case ASN_NULL:
        break;
    case ASN_OBJID:
        if (oiddecode(p, n, b->value.oid) != OK)
            return SYSERR;
        break;
    case ASN_IPADDR:
        if (n != 4)
            return SYSERR;
        std::memcpy(b->value.ip, p, 4);
        break;
    default:
        return SYSERR;
    }
    b->valtype = tag;
    return OK;
}

namespace {

void dropstr(snmpbind *b) {
    if (b->valtype == ASN_OCTSTR && b->strowned && b->value.str.ptr != nullptr)
        freeblk(const_cast<std::uint8_t *>(b->value.str.ptr), b->value.str.len ? b->value.str.len : 1);
    if (b->valtype == ASN_OCTSTR && b->strowned) {
        b->value.str.ptr = nullptr;
        b->value.str.len = 0;
    }
    b->strowned = false;
}

}  // namespace

// Has to agree with valencode byte for byte, tag included, because encbind sizes its block from
// this result.
int valenclen(const snmpbind *b) {
    std::uint8_t scratch[8];
    switch (b->valtype) {
    case ASN_INT:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        return 1 + intencode(scratch, b->valtype, b->value.num);
    case ASN_OCTSTR:
        return 1 + lenencode(scratch, b->value.str.len) + b->value.str.len;
    case ASN_OBJID: {
        std::uint8_t o[2 + 5 + 3 * SNMPMAXOID];
        return 1 + oidencode(o, b->value.oid);
    }
    case ASN_IPADDR:
        return 6;
    default:   // NULL, and anything else goes out as NULL
        return 2;
    }
}

// Encoding uses up an owned string: its block is released once copied, and a second call on the
// same binding would write an empty string.
int valencode(std::uint8_t *out, snmpbind *b) {
    int pos = 0;
    out[pos++] = b->valtype;
    switch (b->valtype) {
    case ASN_INT:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        pos += intencode(out + pos, b->valtype, b->value.num);
        break;
    case ASN_OCTSTR:
        pos += lenencode(out + pos, b->value.str.len);
        if (b->value.str.len)
            std::memcpy(out + pos, b->value.str.ptr, b->value.str.len);
        // The length is added before dropstr, which sets it to 0 for an owned string.
        pos += b->value.str.len;
        dropstr(b);
        break;
    case ASN_OBJID:
        pos += oidencode(out + pos, b->value.oid);
        break;
    case ASN_IPADDR:
        out[pos++] = 4;
        std::memcpy(out + pos, b->value.ip, 4);
        pos += 4;
        break;
    default:
        out[0] = ASN_NULL;
        out[pos++] = 0x00;
        break;
    }
    return pos;
}

// ---------------------------------------------------------------------------
// Binding lists.

snmpbind *snmpnewbind() {
    auto *b = reinterpret_cast<snmpbind *>(getblk(sizeof(snmpbind)));
    if (b != nullptr) {
        // Zeroing leaves enclen at 0, which tells snmpbuild that the binding still has to be
        // encoded, and both ownership flags off.
        std::memset(b, 0, sizeof *b);
        b->valtype = ASN_NULL;
    }
    return b;
}

void snmpappend(snmpreq *req, snmpbind *b) {
    b->next = nullptr;
    b->prev = req->bindtail;
    if (req->bindtail != nullptr)
        req->bindtail->next = b;
    else
        req->bindhead = b;
    req->bindtail = b;
}

// Works for bindings in any state: raw from snmpparse, decoded, or encoded. Encoded bytes are
// released only when encowned is set, since after snmpparse enc points into the message buffer.
// The sizes handed to freeblk must be those asked of getblk, so enclen may not change while the
// block is owned.
void snmpfree(snmpbind *head) {
    while (head != nullptr) {
        snmpbind *next = head->next;
        dropstr(head);
        if (head->encowned && head->enc != nullptr)
            freeblk(head->enc, head->enclen);
        freeblk(head, sizeof(snmpbind));
        head = next;
    }
}

void snmpclear(snmpreq *req) {
    snmpfree(req->bindhead);
    req->bindhead = req->bindtail = nullptr;
}

// The old string goes first, so it is lost even when the call fails, and bytes must not point into
// it.
int snmpsetstr(snmpbind *b, const void *bytes, unsigned len) {
    dropstr(b);
    if (len > 0xFFFF)
        return SYSERR;
    auto *copy = reinterpret_cast<std::uint8_t *>(getblk(len ? len : 1));
    if (copy == nullptr)
        return SYSERR;
    if (len)
        std::memcpy(copy, bytes, len);
    b->valtype = ASN_OCTSTR;
    b->value.str.ptr = copy;
    b->value.str.len = static_cast<std::uint16_t>(len);
    b->strowned = true;
    return OK;
}

// ---------------------------------------------------------------------------
// The parser.

namespace {

// A reading position inside one element of a message.
struct cursor {
    const std::uint8_t *p, *end;

    // element: the tag must be tag; its length must fit in what is left.
    // Leaves p at the content and returns the content length, or -1.
    int element(std::uint8_t tag) {
        if (p >= end || *p != tag)
            return -1;
        unsigned len = 0;
        int used = lendecode(p + 1, end, len);
        // The right side is what remains after the tag and the length bytes, and cannot be
        // negative because lendecode has checked those. With 04 03 61 62 two bytes remain for a
        // length of 3, so the result is -1.
        if (used == 0 || len > static_cast<unsigned>(end - p - 1 - used))
            return -1;
        p += 1 + used;
        return static_cast<int>(len);
    }

    // element whose content must reach exactly to end.
    bool whole(std::uint8_t tag) {
        int n = element(tag);
        return n >= 0 && p + n == end;
    }
};

}  // namespace

// Checks the envelope and splits the list, leaving each binding undecoded with enc pointing into
// msg; snmpbinds does the rest. On SYSERR, bindings already appended stay in req for the caller to
// release.
int snmpparse(snmpreq *req, const std::uint8_t *msg, int len) {
    // The list is reset without being freed, so req must come in empty; doing it before the first
    // return lets the caller free bindhead after any failure.
    req->bindhead = req->bindtail = nullptr;
    if (msg == nullptr || len <= 0)
        return SYSERR;
    cursor c{msg, msg + len};
    if (!c.whole(ASN_SEQ))
        return SYSERR;
    if (c.end - c.p < 3 || c.p[0] != ASN_INT || c.p[1] != 0x01 || c.p[2] != 0x00)
        return SYSERR;
    c.p += 3;
    const char *community = snmpcommunity();
    int clen = c.element(ASN_OCTSTR);
    // The lengths must match before the bytes are compared, so a mere beginning of the community
    // does not pass and memcmp stays inside the element.
    if (clen < 0 || static_cast<std::size_t>(clen) != std::strlen(community) ||
        std::memcmp(c.p, community, clen) != 0)
        return SYSERR;
    c.p += clen;
    if (c.p >= c.end || *c.p == PDU_TRAP || *c.p < PDU_GET || *c.p > PDU_TRAP)
        return SYSERR;
    req->pdutype = *c.p;
    req->pdupos = static_cast<std::uint16_t>(c.p - msg);
    if (!c.whole(req->pdutype))
        return SYSERR;
    int idlen = c.element(ASN_INT);
    if (idlen < 1 || idlen > SNMPMAXREQID)
        return SYSERR;
    // The request id is kept as raw bytes rather than a number, so a response repeats it exactly,
    // in length as well.
    std::memcpy(req->reqid, c.p, idlen);
    req->reqidlen = static_cast<std::uint16_t>(idlen);
    c.p += idlen;
    for (int field = 0; field < 2; field++) {
        if (c.end - c.p < 3 || c.p[0] != ASN_INT || c.p[1] != 0x01)
            return SYSERR;
        // Offsets from the start of msg let snmpanswer turn a copy of the request into a tooBig
        // response by overwriting single bytes. That works because both fields are required to be
        // one byte long, so no length around them changes.
        auto pos = static_cast<std::uint16_t>(c.p + 2 - msg);
        if (field == 0) {
            req->errstat = c.p[2];
            req->errstatpos = pos;
        } else {
            req->errindex = c.p[2];
            req->errindexpos = pos;
        }
        c.p += 3;
    }
    if (!c.whole(ASN_SEQ))
        return SYSERR;
    // An empty list is accepted and leaves bindhead null. Each enc covers the binding's own header
    // too: 12 content bytes behind a 2-byte header give an enclen of 14.
    while (c.p < c.end) {
        const std::uint8_t *start = c.p;
        int blen = c.element(ASN_SEQ);
        if (blen < 0)
            return SYSERR;
        snmpbind *b = snmpnewbind();
        if (b == nullptr)
            return SYSERR;
        b->enc = const_cast<std::uint8_t *>(start);
        b->enclen = static_cast<std::uint16_t>(c.p + blen - start);
        snmpappend(req, b);
        c.p += blen;
    }
    return OK;
}

// Decodes in place what snmpparse left behind. On SYSERR the bindings before the bad one are
// decoded and the rest still raw, a mixture snmpfree can release.
int snmpbinds(snmpreq *req) {
    for (snmpbind *b = req->bindhead; b != nullptr; b = b->next) {
        if (b->enc == nullptr || b->enclen == 0)
            return SYSERR;
        cursor c{b->enc, b->enc + b->enclen};
        if (!c.whole(ASN_SEQ))
            return SYSERR;
        int olen = c.element(ASN_OBJID);
        if (olen < 0 || oiddecode(c.p, olen, b->oid) != OK)
            return SYSERR;
        c.p += olen;
        if (c.p >= c.end)
            return SYSERR;
        std::uint8_t tag = *c.p;
        // The tag is passed to whole as read, so valstore is what decides which types are allowed.
        // The value must end exactly where the binding ends, and whole has moved p to the content
        // before the arguments of valstore are evaluated.
        if (!c.whole(tag) || valstore(b, tag, c.p, static_cast<unsigned>(c.end - c.p)) != OK)
            return SYSERR;
        // The bytes belong to the message, so nothing is freed; the zero length makes snmpbuild
        // encode the binding afresh with the value it then holds.
        b->enclen = 0;
        b->enc = nullptr;
    }
    return OK;
}

// ---------------------------------------------------------------------------
// The builder.

namespace {

// encbind: the binding's own encoding, in a new block.
int encbind(snmpbind *b) {
    std::uint8_t oidbuf[2 + 5 + 3 * SNMPMAXOID];
    int olen = 1 + oidencode(oidbuf + 1, b->oid);
    oidbuf[0] = ASN_OBJID;
    int vlen = valenclen(b);
    std::uint8_t hdr[4];
    int content = olen + vlen;
    int hlen = 1 + lenencode(hdr + 1, static_cast<unsigned>(content));
    hdr[0] = ASN_SEQ;
    int total = hlen + content;
    if (total > 0xFFFF)
        return SYSERR;
    auto *enc = reinterpret_cast<std::uint8_t *>(getblk(static_cast<unsigned>(total)));
    if (enc == nullptr)
        return SYSERR;
    std::memcpy(enc, hdr, hlen);
    std::memcpy(enc + hlen, oidbuf, olen);
    valencode(enc + hlen + olen, b);
    b->enc = enc;
    b->enclen = static_cast<std::uint16_t>(total);
    b->encowned = true;
    return OK;
}

}  // namespace

int snmpbuild(snmpreq *req, std::uint8_t *out, int pdutype, int room) {
    // A request without an id gets one from the clock; an id taken over by snmpparse is kept,
    // which is how a response matches its request.
    if (req->reqidlen == 0) {
        std::uint32_t t = clocktime;
        std::memcpy(req->reqid, &t, 4);
        req->reqidlen = 4;
    }
    unsigned sum = 0;
    for (snmpbind *b = req->bindhead; b != nullptr; b = b->next) {
        // A binding that already has an encoding is sent as it stands, so changing its value after
        // a first build has no effect. A failure here leaves errstat alone, unlike the size check
        // below.
        if (b->enclen == 0 && encbind(b) != OK)
            return SYSERR;
        sum += b->enclen;
    }
    const char *community = snmpcommunity();
    unsigned clen = static_cast<unsigned>(std::strlen(community));
    // Sizes from the inside out; each header is a tag and up to 3 length bytes.
    unsigned listlen = sum;
    // In order: request id, error status, error index, then the list with its header. A 4-byte id
    // and 20 bytes of bindings give 6 + 3 + 3 + 2 + 20 = 34; with a 6-character community msglen
    // is 47 and total 49. Nothing is written to out until these sizes have passed.
    unsigned pdulen = 2 + req->reqidlen + 3 + 3 + 1 + (listlen < 128 ? 1 : listlen < 256 ? 2 : 3) + listlen;
    unsigned msglen = 3 + 1 + (clen < 128 ? 1 : clen < 256 ? 2 : 3) + clen + 1 +
                      (pdulen < 128 ? 1 : pdulen < 256 ? 2 : 3) + pdulen;
    unsigned total = 1 + (msglen < 128 ? 1 : msglen < 256 ? 2 : 3) + msglen;
    // The rule on the bindings, and in any case the room the caller has.
    if (sum + 32 >= SNMPMAXBINDS || total > static_cast<unsigned>(room) || clen > 0xFFFF) {
        req->errstat = SNMP_TOOBIG;
        req->errindex = 0;
        return SYSERR;
    }
    int pos = 0;
    out[pos++] = ASN_SEQ;
    pos += lenencode(out + pos, msglen);
    out[pos++] = ASN_INT;
    out[pos++] = 0x01;
    out[pos++] = 0x00;
    out[pos++] = ASN_OCTSTR;
    pos += lenencode(out + pos, clen);
    std::memcpy(out + pos, community, clen);
    pos += clen;
    out[pos++] = static_cast<std::uint8_t>(pdutype);
    pos += lenencode(out + pos, pdulen);
    out[pos++] = ASN_INT;
    // The id length is written as a single byte, which is a valid length only below 128.
    out[pos++] = static_cast<std::uint8_t>(req->reqidlen);
    std::memcpy(out + pos, req->reqid, req->reqidlen);
    pos += req->reqidlen;
    for (std::uint8_t v : {req->errstat, req->errindex}) {
        out[pos++] = ASN_INT;
        out[pos++] = 0x01;
        out[pos++] = v;
    }
    out[pos++] = ASN_SEQ;
    pos += lenencode(out + pos, listlen);
    // The encodings are copied, not handed over; they stay with the bindings until snmpfree.
    for (snmpbind *b = req->bindhead; b != nullptr; b = b->next) {
        std::memcpy(out + pos, b->enc, b->enclen);
        pos += b->enclen;
    }
    return pos;
}

}  // namespace vemo
