// The network applications' pure parts: the remote-login output filter on a
// model screen and the TFTP packet check.

#include <gtest/gtest.h>

#include <string>

#include "net/apps/apps_local.h"

namespace v = vemo;

namespace {

// A screen of 80 x 24 cells that records what the filter asked for.
struct modelscreen final : v::rlscreen {
    int c = 0, r = 0;
    std::string log;   // the actions in order
    void putc(char ch) override {
        log += ch;
        c++;
    }
    void clear() override {
        log += "<clear>";
        c = r = 0;
    }
    void color(const char *a) override { log += std::string("<color ") + a + ">"; }
    void gotoxy(int col, int row) override {
        if (col < 0 || row < 0 || col >= 80 || row >= 24)
            return;
        c = col, r = row;
        log += "<" + std::to_string(col) + "," + std::to_string(row) + ">";
    }
    void eol() override { log += "<eol>"; }
    void eos() override { log += "<eos>"; }
    int col() override { return c; }
    int row() override { return r; }
};

struct text final : v::rlsource {
    std::string s;
    std::size_t at = 0;
    explicit text(std::string t) : s(std::move(t)) {}
    int next() override { return at < s.size() ? static_cast<unsigned char>(s[at++]) : -1; }
};

std::string filtered(const std::string &in, int col = 0, int row = 0) {
    modelscreen m;
    m.c = col, m.r = row;
    text t(in);
    v::rlfilter(t, m);
    return m.log;
}

}  // namespace

TEST(RloginFilter, SequencesLandWhereTheyShould) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"plain", "plain"},
        {"\x1b[5;10H", "<9,4>"},
        {"\x1b[12;5H", "<4,11>"},
        {"\x1b[2J", "<clear>"},
        {"\x1b[0m", "<color wht/blk>"},
        {"\x1b[m", "<color wht/red>"},
        {"\x1b[H", "<0,0>"},
        {"\x1b[K", "<eol>"},
        {"\x1b[J", "<eos>"},
        {"\x1b[1;24r1234567x", "x"},          // a scrolling region and its seven bytes
        {"\x1b=\x1b>a", "a"},                // keypad modes ignored
        {"\x1bQ", "Q"},                      // ESC before another byte is dropped
        {"\x1b[?1hz", "z"},                  // ESC [ ? and two bytes
        {"\x1b[;Hq", "<0,0>q"},
        {"\x1b[Z", "Z"},
        {"\x1b[99;99H", ""},                 // outside the text area: refused
        {"ab\x1b[", "ab"},                   // the end in a sequence ends the filter
        {"\x1b[5", ""},
    };
    for (auto &c : cases)
        EXPECT_EQ(filtered(c.in), c.out) << c.in + 1;
}

TEST(RloginFilter, RelativeMovesUseTheCursor) {
    EXPECT_EQ(filtered("\x1b[A", 3, 0), "");        // row 0: stays
    EXPECT_EQ(filtered("\x1b[A", 3, 5), "<3,4>");
    EXPECT_EQ(filtered("\x1b[C", 3, 5), "<4,5>");
}

TEST(TftpCheck, PacketsAreSortedOut) {
    const char *err = nullptr;
    EXPECT_EQ(v::tftpcheck("\0\3", 2, v::TFTP_DATA, 1, &err), v::TFTP_ILLEGAL);
    EXPECT_EQ(v::tftpcheck("\0\3\0\1", 4, v::TFTP_DATA, 1, &err), v::TFTP_MATCH);
    EXPECT_EQ(v::tftpcheck("\0\3\0\1", 4, v::TFTP_DATA, 2, &err), v::TFTP_OTHER);   // old block
    EXPECT_EQ(v::tftpcheck("\0\4\0\1", 4, v::TFTP_DATA, 1, &err), v::TFTP_OTHER);
    EXPECT_EQ(v::tftpcheck("\0\3\xff\xff", 4, v::TFTP_DATA, 65535, &err), v::TFTP_MATCH);
    EXPECT_EQ(v::tftpcheck("\0\5\0\1nf", 7, v::TFTP_ACK, 0, &err), -101);
    EXPECT_EQ(err, nullptr);
    static const char zero[] = "\0\5\0\0Disk full";
    EXPECT_EQ(v::tftpcheck(zero, sizeof zero, v::TFTP_ACK, 0, &err), -100);
    EXPECT_STREQ(err, "Disk full");
}
