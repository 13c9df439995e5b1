// XDR items and the format language on a bare slot record.

#include <cmath>
#include <vector>

#include "kernel/harness.h"
#include "rpc/xdr.h"

using namespace vemotest;
namespace v = vemo;
using bytes = std::vector<std::uint8_t>;

namespace {

// Encoding tests write through st.xbuf and read the result back with encoded(). Decoding tests
// call receive() first and then follow st.respxix. The two directions have separate cursors, so a
// test can encode and then decode on the same record.
class Xdr : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        st.xbuf = buf;
        st.xbufsize = v::RPC_XBUFSIZE;
        // The pattern differs from the zero fill bytes, so an encoder that merely skipped over its
        // fill would show up as 0xee in the comparison.
        std::memset(buf, 0xee, sizeof buf);
    }
    // The cut is at the write cursor argxix, not at argxlen, so after a rewind this yields just
    // the bytes written since.
    bytes encoded() const { return bytes(buf, buf + st.argxix); }
    // Hold msg as the received message to decode.
    void receive(const bytes &msg) {
        in = msg;
        // respdata points into the fixture's own copy, so a temporary may be passed in. The next
        // receive() replaces that copy and sets the pointer again.
        st.respdata = in.data();
        st.respxix = 0;
        st.respxlen = static_cast<std::uint16_t>(in.size());
    }
    // Item arguments travel as devarg integers. INT, UINT, ENUM and BOOL are passed by value for
    // encoding, the other types by address through this cast.
    static v::devarg a(const void *p) { return reinterpret_cast<v::devarg>(p); }

    // The 16 bytes beyond RPC_XBUFSIZE are never announced in xbufsize. They serve as a guard area
    // where an overrun can be detected.
    char buf[v::RPC_XBUFSIZE + 16];
    v::xdrstate st;
    bytes in;
};

}  // namespace

TEST_F(Xdr, EncodesEachTypeByteByByte) {
    // Both values are exact in binary, so the bytes can be compared exactly. FLOAT also takes the
    // address of a double and narrows it: 3.25 is 1.625 * 2, which gives 0x40500000.
    double pi = 3.25, half = -0.5;
    const std::uint8_t raw[] = {1, 2, 3, 4, 5};
    // STRING and VOPAQ start with a length word, FOPAQ does not. Five VOPAQ bytes take 4 + 5 + 3
    // fill = 12, while four FOPAQ bytes need no fill and take 4.
    struct {
        int type;
        v::devarg first, second;
        bytes want;
    } cases[] = {
        {v::UINT, 0x01020304, 0, {1, 2, 3, 4}},
        {v::ENUM, 7, 0, {0, 0, 0, 7}},
        {v::BOOL, 1, 0, {0, 0, 0, 1}},
        {v::INT, -2, 0, {0xff, 0xff, 0xff, 0xfe}},
        {v::FLOAT, a(&pi), 0, {0x40, 0x50, 0, 0}},
        {v::DOUBLE, a(&half), 0, {0xbf, 0xe0, 0, 0, 0, 0, 0, 0}},
        {v::STRING, a("abc"), 0, {0, 0, 0, 3, 'a', 'b', 'c', 0}},
        {v::STRING, a(""), 0, {0, 0, 0, 0}},
        {v::FOPAQ, a(raw), 3, {1, 2, 3, 0}},
        {v::FOPAQ, a(raw), 4, {1, 2, 3, 4}},
        {v::VOPAQ, a(raw), 5, {0, 0, 0, 5, 1, 2, 3, 4, 5, 0, 0, 0}},
    };
    for (auto &c : cases) {
        st.argxix = st.argxlen = 0;
        ASSERT_EQ(v::xdrset(&st, c.type, c.first, c.second), v::OK) << c.type;
        EXPECT_EQ(encoded(), c.want) << "type " << c.type;
        EXPECT_EQ(st.argxlen, c.want.size());
    }
    EXPECT_EQ(output(), "");
}

// The room check counts the item without its fill; fill bytes past the end
// of the buffer are refused all the same, and nothing is written.
TEST_F(Xdr, RoomCheckAtTheEndOfTheBuffer) {
    const std::uint8_t raw[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    // Here at is the cursor before the call, and n matters just for the opaque types. VOPAQ 8 at
    // 2036 needs 4 + 8 = 12 bytes and ends exactly at 2048. FOPAQ 5 at 2040 has 6 bytes of room in
    // the 2046 buffer, but with fill it would end at 2048 and is refused.
    struct {
        unsigned size, at;
        int type;
        v::devarg n;
        bool fits;
    } cases[] = {
        {2048, 2044, v::INT, 0, true},
        {2048, 2048, v::INT, 0, false},
        {2048, 2040, v::DOUBLE, 0, true},
        {2048, 2044, v::DOUBLE, 0, false},
        {2048, 2036, v::VOPAQ, 8, true},
        {2048, 2040, v::VOPAQ, 5, false},   // 9 bytes of room fit, the fill would not
        {2046, 2040, v::FOPAQ, 5, false},   // a buffer not a multiple of 4
        {2046, 2040, v::FOPAQ, 4, true},
        {2048, 0, v::FOPAQ, -1, false},
    };
    for (auto &c : cases) {
        std::memset(buf, 0xee, sizeof buf);
        st.xbufsize = static_cast<std::uint16_t>(c.size);
        st.argxix = st.argxlen = static_cast<std::uint16_t>(c.at);
        // A known value is stored before the call, so an error status left by the preceding case
        // cannot satisfy the check below.
        st.status = 1;
        double d = 1;
        v::devarg first = c.type == v::DOUBLE ? a(&d) : c.type == v::INT ? 5 : a(raw);
        int r = v::xdrset(&st, c.type, first, c.n);
        EXPECT_EQ(r, c.fits ? v::OK : v::SYSERR) << c.at << " " << c.n;
        if (!c.fits) {
            EXPECT_EQ(st.argxix, c.at);
            EXPECT_EQ(st.status, v::RPCS_XDRERR);
            // The exact match in successive failing cases relies on output() returning just the
            // text produced since it was last read.
            EXPECT_EQ(output(), "xdrset called, no more room for args... FIXME\n");
        }
        // The scan starts at the announced size, not at the end of the array, so with 2046 it also
        // covers the last two bytes of the normal buffer.
        for (unsigned i = c.size; i < sizeof buf; ++i)
            ASSERT_EQ(static_cast<std::uint8_t>(buf[i]), 0xee) << "written past the buffer at " << i;
    }
}

TEST_F(Xdr, RewindOverwritesAndKeepsTheLength) {
    ASSERT_EQ(v::xdrset(&st, v::STRING, a("hello world")), v::OK);
    // The length word takes 4 bytes, the text 11 and the fill 1.
    EXPECT_EQ(st.argxlen, 16);
    st.argxix = 0;   // what RPC_REWIND does
    ASSERT_EQ(v::xdrset(&st, v::UINT, 42), v::OK);
    EXPECT_EQ(st.argxix, 4);
    // argxlen keeps the furthest point reached, 16, although the cursor is back at 4. The old
    // bytes from 4 to 15 still count as part of the arguments.
    EXPECT_EQ(st.argxlen, 16);
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 42}));
}

TEST_F(Xdr, DecodesEachType) {
    // The items lie back to back and take 4 + 4 + 8 + 8 + 4 + 8 = 36 bytes. The calls below must
    // follow the same order, because the data carries no type marks.
    receive({0xff, 0xff, 0xff, 0xfe,                        // INT -2
             0x40, 0x50, 0, 0,                              // FLOAT 3.25
             0xbf, 0xe0, 0, 0, 0, 0, 0, 0,                  // DOUBLE -0.5
             0, 0, 0, 3, 'x', 'y', 'z', 0,                  // STRING
             1, 2, 3, 0,                                    // FOPAQ 3
             0, 0, 0, 2, 7, 8, 0, 0});                      // VOPAQ 2
    std::int32_t i = 0;
    float f = 0;
    double d = 0;
    char s[8];
    std::uint8_t fo[3], vo[4];
    // For VOPAQ the length is passed by address and works both ways: the capacity goes in, the
    // received length comes out. STRING takes its capacity by value.
    std::uint16_t vlen = sizeof vo;
    ASSERT_EQ(v::xdrget(&st, v::INT, a(&i)), v::OK);
    // Decoding stores a 4-byte float, whereas encoding reads a double, so the destination must be
    // a float.
    ASSERT_EQ(v::xdrget(&st, v::FLOAT, a(&f)), v::OK);
    ASSERT_EQ(v::xdrget(&st, v::DOUBLE, a(&d)), v::OK);
    ASSERT_EQ(v::xdrget(&st, v::STRING, a(s), sizeof s), v::OK);
    ASSERT_EQ(v::xdrget(&st, v::FOPAQ, a(fo), 3), v::OK);
    ASSERT_EQ(v::xdrget(&st, v::VOPAQ, a(vo), a(&vlen)), v::OK);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(f, 3.25f);
    EXPECT_EQ(d, -0.5);
    EXPECT_STREQ(s, "xyz");
    EXPECT_EQ(bytes(fo, fo + 3), (bytes{1, 2, 3}));
    EXPECT_EQ(vlen, 2);
    EXPECT_EQ(bytes(vo, vo + 2), (bytes{7, 8}));
    // The cursor reaches 36 only if the two fill bytes of the last item are consumed as well.
    EXPECT_EQ(st.respxix, in.size());
    EXPECT_EQ(output(), "");
}

// Truncation of long items, and skipping with a null destination: the
// cursor moves by length word, bytes and fill either way.
TEST_F(Xdr, TruncatesAndSkipsWithTheSameCursor) {
    bytes str10 = {0, 0, 0, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 0, 0};
    // The length word is 1 * 256 + 44 = 300. That is a multiple of 4, so no fill follows and the
    // item takes 304 bytes.
    bytes v300 = {0, 0, 1, 44};
    for (int k = 0; k < 300; ++k)
        v300.push_back(static_cast<std::uint8_t>(k));
    for (bool skip : {false, true}) {
        receive(str10);
        // A capacity of 4 includes the terminator, which leaves room for three of the ten
        // characters. The ones show whether a skipped string touched the destination.
        char s[4] = {1, 1, 1, 1};
        ASSERT_EQ(v::xdrget(&st, v::STRING, skip ? 0 : a(s), 4), v::OK);
        EXPECT_EQ(st.respxix, 16);
        if (!skip)
            EXPECT_STREQ(s, "abc");
        else
            EXPECT_EQ(s[0], 1);

        receive(v300);
        std::uint8_t dst[101];
        dst[100] = 0x55;
        std::uint16_t len = 100;
        ASSERT_EQ(v::xdrget(&st, v::VOPAQ, skip ? 0 : a(dst), a(&len)), v::OK);
        EXPECT_EQ(st.respxix, 304);
        // The full 300 is reported although just 100 bytes were stored, so a caller can recognise
        // truncation by comparing the result with its capacity.
        EXPECT_EQ(len, skip ? 100 : 300);   // a skipped item leaves the length alone
        if (!skip) {
            EXPECT_EQ(dst[99], 99);
            EXPECT_EQ(dst[100], 0x55);
        }
    }
}

// Running out of data: the cursor stays, the four lines name type, cursor,
// room and length; a length near 2^32 is refused, not wrapped.
TEST_F(Xdr, RefusesItemsPastTheEnd) {
    std::uint8_t sink[64];
    std::uint16_t cap = sizeof sink;
    // room is the length expected in the report. For a string it is the received length word, so
    // 0xfffffffc prints as -4. Adding the 4 bytes of the length word to that value in 32 bits
    // would give 0 and seem to fit.
    struct {
        bytes msg;
        int type;
        v::devarg second;
        int room;
    } cases[] = {
        {{0, 0, 0}, v::INT, 0, 4},
        {{0, 0, 0, 0, 0, 0, 0}, v::DOUBLE, 0, 8},
        {{0, 0, 0, 5, 'a', 'b', 'c', 'd'}, v::STRING, 64, 5},
        {{0xff, 0xff, 0xff, 0xfc, 'a', 'b', 'c', 'd'}, v::STRING, 64, -4},   // 2^32 - 4
        {{0xff, 0xff, 0xff, 0xff}, v::VOPAQ, a(&cap), -1},
        {{0, 0}, v::VOPAQ, a(&cap), 4},   // not even the length word is there
        {{1, 2, 3}, v::FOPAQ, 4, 4},
    };
    for (auto &c : cases) {
        receive(c.msg);
        st.status = 1;
        ASSERT_EQ(v::xdrget(&st, c.type, a(sink), c.second), v::SYSERR) << c.type;
        // The cursor stays at 0 even when the length word itself could be read, so a refused item
        // is not half consumed.
        EXPECT_EQ(st.respxix, 0);
        EXPECT_EQ(st.status, v::RPCS_XDRERR);
        char want[256];
        // The report shows the low 16 bits of the destination address padded to eight digits, so
        // the expected text has to be built at run time.
        std::snprintf(want, sizeof want,
                      "xdrget(prpc,%d,0x%08x) ==> SYSERR, no more data\nxdrget: respxix: 0\n"
                      "xdrget: xdrlen: %d\nxdrget: respxlen: %d\n",
                      c.type, static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(sink) & 0xffff),
                      static_cast<std::int16_t>(c.room), static_cast<int>(c.msg.size()));
        EXPECT_EQ(output(), want);
    }
    // A missing buffer is reported by a line of its own, without the cursor and length details.
    st.respdata = nullptr;
    std::int32_t i;
    EXPECT_EQ(v::xdrget(&st, v::INT, a(&i)), v::SYSERR);
    EXPECT_EQ(output(), "xdrget: no response buffer, return SYSERR\n");
}

// ---------------------------------------------------------------------------

TEST_F(Xdr, FormatEncodesArgumentsAndStructures) {
    struct {
        std::int32_t a, b, c;
    } three = {1, 2, 3};
    ASSERT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "%I %U", -1, 7u), v::OK);
    EXPECT_EQ(encoded(), (bytes{0xff, 0xff, 0xff, 0xff, 0, 0, 0, 7}));

    st.argxix = st.argxlen = 0;
    // The braces take one argument, the structure address, and the count applies the directive to
    // successive fields. Here a and b are encoded and c is left out.
    ASSERT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "{2%I}", &three), v::OK);
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 1, 0, 0, 0, 2}));

    // {0%I} encodes nothing but takes the structure address: the %I after
    // it gets the next argument, 9.
    st.argxix = st.argxlen = 0;
    ASSERT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "{0%I}%I", &three, 9), v::OK);
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 9}));

    // Every directive outside a structure, then the same inside one.
    st.argxix = st.argxlen = 0;
    const char raw[] = {'p', 'q', 'r'};
    // %S, %F and %V take two arguments, a pointer and a number. For %S the 99 does not set the
    // encoded length, which comes from the text. raw has no terminator, so its lengths must come
    // from the 3 and the 2.
    ASSERT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "%E%B%R%D%S%F%V", 4, 1, 1.5, 2.0, "hi", 99, raw, 3,
                           raw, 2),
              v::OK);
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 4, 0, 0, 0, 1, 0x3f, 0xc0, 0, 0, 0x40, 0, 0, 0, 0, 0, 0, 0,
                                0, 0, 0, 2, 'h', 'i', 0, 0, 'p', 'q', 'r', 0, 0, 0, 0, 2, 'p', 'q',
                                0, 0}));

#pragma pack(push, 1)
    // The fields lie at offsets 0, 4, 8, 16, 22 and 25, each directly after the one before.
    struct rec {
        std::uint32_t u;
        float r;
        double d;
        char name[6];
        char blob[3];
        char vblob[2];
    } s = {5, 0.25f, -2.0, "ab", {'x', 'y', 'z'}, {'m', 'n'}};
#pragma pack(pop)
    st.argxix = st.argxlen = 0;
    // The sizes 6, 3 and 2 follow the structure address. The 6 is the size of the name field, not
    // of its text, and leads from offset 16 to blob at 22. Inside a structure %R reads a 4-byte
    // float, not a promoted double.
    ASSERT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "{%U %R %D %S %F %V}", &s, 6, 3, 2), v::OK);
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 5, 0x3e, 0x80, 0, 0, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                2, 'a', 'b', 0, 0, 'x', 'y', 'z', 0, 0, 0, 0, 2, 'm', 'n', 0, 0}));
    EXPECT_EQ(output(), "");
}

TEST_F(Xdr, FormatDecodesArgumentsAndStructures) {
    receive({0, 0, 0, 3, 0, 0, 0, 4,                   // two UINTs
             0, 0, 0, 2, 'o', 'k', 0, 0,                // STRING
             0, 0, 0, 3, 'a', 'b', 'c', 0,              // VOPAQ
             0, 0, 0, 8, 0xbf, 0xf0, 0, 0, 0, 0, 0, 0,   // struct: UINT, DOUBLE -1
             0, 0, 0, 1, 'z', 0, 0, 0,                  // struct: STRING
             0, 0, 0, 2, 'q', 'r', 0, 0});              // struct: VOPAQ
    std::uint32_t x = 0, y = 0;
    char str[8];
    char vo[8];
    std::uint16_t vlen = sizeof vo;
#pragma pack(push, 1)
    // Packing puts d at offset 4, directly after u, where natural alignment could leave a gap. The
    // fields then follow at 12 and 16.
    struct rec {
        std::uint32_t u;
        double d;
        char s[4];
        char vb[5];
    } r{};
#pragma pack(pop)
    // Inside a structure both capacities are passed by address, unlike the plain 8 for str. They
    // must equal the field sizes: vb is found at 12 + 4 = 16 although the received string "z" is
    // shorter.
    std::uint16_t scap = 4, vcap = 5;
    ASSERT_EQ(v::rpcformat(&st, v::XDR_DECODE, "%U%U %S %V {%U%D%S%V}", &x, &y, str, 8, vo, &vlen,
                           &r, &scap, &vcap),
              v::OK);
    EXPECT_EQ(x, 3u);
    EXPECT_EQ(y, 4u);
    EXPECT_STREQ(str, "ok");
    EXPECT_EQ(vlen, 3);
    EXPECT_EQ(std::string(vo, 3), "abc");
    std::uint32_t u = r.u;
    EXPECT_EQ(u, 8u);
    double d = r.d;   // a packed field: copied before it is bound to a reference
    EXPECT_EQ(d, -1.0);
    EXPECT_STREQ(r.s, "z");
    EXPECT_EQ(vcap, 2);
    EXPECT_EQ(std::string(r.vb, 2), "qr");
    EXPECT_EQ(st.respxix, in.size());
}

// Syntax errors: the report prints the format and a caret under the
// offending character.
TEST_F(Xdr, FormatDiagnosticsWithTheirCaret) {
    // column is a zero-based index into the format. In "%I %" the last percent sign is at 3, and
    // the caret stands at 4, under the terminator where a type letter was expected.
    struct {
        const char *format;
        int column;
        const char *message;
    } cases[] = {
        {"3%I", 0, "repeat count outside struct"},
        {"{{%I}}", 1, "illegal recursive structure"},
        {"}", 0, "closed non-existent struct"},
        {"I", 0, "expected '%'"},
        {"%i", 1, "unknown format char"},
        {"  %X", 3, "unknown format char"},
        {"{%I}{%I}", 4, "expected '%'"},
        {"{ } }", 2, "expected '%'"},
        {"{%I {%I}", 4, "illegal recursive structure"},
        {"%I %", 4, "unknown format char"},
        {"{%I} 7%U", 5, "repeat count outside struct"},
    };
    std::int32_t fields[4] = {1, 2, 3, 4};
    for (auto &c : cases) {
        st.argxix = st.argxlen = 0;
        st.status = 1;
        EXPECT_EQ(v::rpcformat(&st, v::XDR_ENCODE, c.format, fields, fields, 1), v::SYSERR)
            << c.format;
        EXPECT_EQ(st.status, v::RPCS_FMTERR);
        // The format and the caret line have the same four-space indent, so column further spaces
        // put the caret under the reported character.
        std::string want = std::string("rpcparse ERROR:\n    ") + c.format + "\n    " +
                           std::string(c.column, ' ') + "^    " + c.message + "\n";
        EXPECT_EQ(output(), want);
    }
}

TEST_F(Xdr, FormatEdgesThatSucceed) {
    std::int32_t fields[2] = {1, 2};
    for (const char *f : {"", " \t\n\r\v\f", "{%I}%I", "{%I} %I"}) {
        st.argxix = st.argxlen = 0;
        EXPECT_EQ(v::rpcformat(&st, v::XDR_ENCODE, f, fields, 6), v::OK) << f;
        EXPECT_EQ(output(), "");
    }
    // This checks what the last format left: fields[0], which is 1, and then the 6.
    EXPECT_EQ(encoded(), (bytes{0, 0, 0, 1, 0, 0, 0, 6}));
}

// A failing item keeps the items before it and reports after its own message.
TEST_F(Xdr, FormatStopsAtTheFailingItem) {
    // Eight bytes hold two INTs, so the third fails. The message appears once, which shows that
    // the fourth is not tried.
    st.xbufsize = 8;
    EXPECT_EQ(v::rpcformat(&st, v::XDR_ENCODE, "%I%I%I%I", 1, 2, 3, 4), v::SYSERR);
    EXPECT_EQ(st.argxix, 8);
    EXPECT_EQ(st.status, v::RPCS_XDRERR);
    EXPECT_EQ(output(), "xdrset called, no more room for args... FIXME\n"
                        "rpcformat: bad return from xdrget/xdrset\n");

    // Six bytes hold one INT and half of another, so a1 is stored and the cursor stops at 4.
    receive({0, 0, 0, 1, 0, 0});
    std::int32_t a1 = 0, a2 = 0;
    EXPECT_EQ(v::rpcformat(&st, v::XDR_DECODE, "%I %I", &a1, &a2), v::SYSERR);
    EXPECT_EQ(a1, 1);
    EXPECT_EQ(st.respxix, 4);
    // The text before this line contains the address of a2, so the test searches for the closing
    // message and does not compare the whole output.
    EXPECT_NE(output().find("rpcformat: bad return from xdrget/xdrset\n"), std::string::npos);
}
