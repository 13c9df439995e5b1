// The key decoder: terminal bytes to PC key codes, with xterm's sequences
// as the headless feed uses them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/keys.h"

namespace h = pc::host;

namespace {

// Every key of s, deciding all bytes (as at the end of a headless line).
std::vector<int> decode(const h::keydecoder &d, const std::string &s, bool final = true) {
    std::vector<int> keys;
    auto p = reinterpret_cast<const unsigned char *>(s.data());
    for (std::size_t i = 0; i < s.size();) {
        int key = h::KEY_DROPPED;
        std::size_t used = d.next(p + i, s.size() - i, final, key);
        if (used == 0) {
            keys.push_back(-100);   // waiting for more
            break;
        }
        i += used;
        if (key != h::KEY_DROPPED)
            keys.push_back(key);
    }
    return keys;
}

}  // namespace

TEST(Keys, XtermSequencesBecomePcCodes) {
    h::keydecoder d;
    ASSERT_TRUE(d.load("xterm"));
    struct {
        std::string bytes;
        std::vector<int> keys;
    } cases[] = {
        {"\x1bOP", {256 + 0x3B}},                 // F1
        {"\x1b[21~", {256 + 0x44}},               // F10
        {"\x1b[1;5P", {256 + 0x5E}},              // Ctrl-F1
        {"\x1b[15;5~", {256 + 0x62}},             // Ctrl-F5
        {"\x1bOA\x1b[A", {256 + 0x48, 256 + 0x48}},   // cursor up in both keypad modes
        {"\x1b[H\x1b[F", {256 + 0x47, 256 + 0x4F}},   // Home, End
        {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~", {256 + 0x49, 256 + 0x51, 256 + 0x52, 256 + 0x53}},
        {"a\x1b", {'a', 27}},                     // a lone ESC at the end is Esc
        {"\x1bx", {27, 'x'}},                     // and so is one before another key
        {"\x1b[99;9z\x1bOz", {}},                 // unknown sequences are dropped whole
        {"\x7f\x08\r\n\t", {8, 8, 13, 13, 9}},
        {std::string("\0", 1), {256 + 3}},
        {"\x1c", {h::KEY_CTRLBREAK}},
        {"\xe9", {0xE9}},                         // Latin-1 as it is when not UTF-8
    };
    for (auto &c : cases)
        EXPECT_EQ(decode(d, c.bytes), c.keys) << c.bytes;
}

TEST(Keys, ASequenceMayArriveInPieces) {
    h::keydecoder d;
    ASSERT_TRUE(d.load("xterm"));
    EXPECT_EQ(decode(d, "\x1b", false), std::vector<int>{-100});
    EXPECT_EQ(decode(d, "\x1b[1;5", false), std::vector<int>{-100});
    EXPECT_EQ(decode(d, "\x1b[1;5P", false), std::vector<int>{256 + 0x5E});
}

TEST(Keys, Utf8IsDecodedToLatin1) {
    h::keydecoder d;
    d.set_utf8(true);
    EXPECT_EQ(decode(d, "\xc3\xa9z"), (std::vector<int>{0xE9, 'z'}));
    EXPECT_EQ(decode(d, "\xe2\x82\xac"), std::vector<int>{});   // the euro sign has no code
    EXPECT_EQ(decode(d, "\xc3", false), std::vector<int>{-100});
}
