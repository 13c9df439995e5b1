// The console and windows: the line discipline against a scripted
// keyboard, reading and writing, window creation, drawing and close.

#include <cstring>
#include <string>
#include <vector>

#include "dev/name.h"
#include "dev/tty.h"
#include "devtest.h"
#include "platform/termio.h"
#include "testplugs.h"

using namespace vemotest;
namespace v = vemo;

namespace {

constexpr int ENTER = 13, BS = 8, CTRLB = 2, CTRLD = 4, CTRLQ = 17, CTRLS = 19;
// A key without a character code is 256 plus its scan code, so it cannot collide with a byte: F1
// is 256 + 0x3B = 315.
constexpr int F1 = 256 + 0x3B, F2 = 256 + 0x3C, F10 = 256 + 0x44, UP = 256 + 0x48;
constexpr int CTRLF1 = 256 + 0x5E, CTRLF4 = 256 + 0x61;

// The process bodies below take no arguments, so a test sets g_dev before it resumes one and reads
// the outcome from the other globals afterwards.
int g_dev;
int g_result;
int g_msg;
char g_buf[256];

// g_result is stored only once the read has returned, so a value of 99 left by SetUp means the
// process is still waiting.
int reader() {
    g_result = v::read(g_dev, g_buf, 10);
    return v::OK;
}

int receiver() {
    g_msg = static_cast<int>(v::receive());
    return v::OK;
}

// Writes more than the output ring holds at once, so the process has to wait for room in the
// middle of its write. The text is static to keep it off the small process stack.
int bigwriter() {
    static char text[100];
    for (int i = 0; i < 100; i++)
        text[i] = static_cast<char>('A' + i % 26);
    g_result = v::write(g_dev, text, 100);
    return v::OK;
}

std::string g_text;

int textwriter() {
    g_result = v::write(g_dev, g_text.data(), static_cast<int>(g_text.size()));
    return v::OK;
}

v::devarg arg(const char *s) { return reinterpret_cast<v::devarg>(s); }

}  // namespace

class Tty : public KernelTest {
protected:
    void SetUp() override {
        KernelTest::SetUp();
        g_dev = v::CONSOLE;
        g_result = g_msg = 99;
        vemotest::newshells = 0;
        std::memset(g_buf, 0, sizeof g_buf);
        bells();
    }
    void TearDown() override {
        KernelTest::TearDown();
    }

    // Keys as the keyboard delivers them; the input and output processes
    // have done their work when this returns.
    static void type(std::vector<int> keys) { pc::kbd_type(keys.data(), keys.size()); }
    static void type(const char *s) {
        std::vector<int> keys;
        // A newline in the text stands for the Enter key, which delivers 13. The cast keeps bytes
        // above 127 from becoming negative key codes. A '\r' passes through unchanged and is the
        // same key as ENTER.
        for (; *s; s++)
            keys.push_back(*s == '\n' ? ENTER : static_cast<unsigned char>(*s));
        type(keys);
    }
    // Let every ready process run until it waits.
    static void settle() {
        // m stays in scope until the function returns, so the reschedule happens under the mask.
        v::intmask m;
        v::resched();
    }
    // Counts only what a reader could take now; a cooked line still being edited is not included.
    static int icount(int dev = 0) { return v::control(dev, v::TTYC_ICOUNT); }
    // Whatever is readable now, without waiting.
    static std::string readnow(int dev = 0) {
        // A length of 0 asks for whatever is there instead of waiting. The call gives no bound for
        // buf, so it must exceed the longest input a test leaves readable, which is 128. End of
        // input and errors also come back as an empty string.
        char buf[200];
        int n = v::read(dev, buf, 0);
        return n > 0 ? std::string(buf, n) : std::string();
    }
    // Bells rung since the last call.
    static unsigned bells() {
        // Only the bell count is wanted; the snapshot needs a full screen of cells to fill, kept
        // static because of its size.
        static pc::cell cells[pc::ROWS * pc::COLS];
        int r, c;
        unsigned b;
        pc::host::screen_snapshot(cells, r, c, b);
        return b;
    }
    // Reads the characters straight from screen memory and ignores their attributes. The range is
    // not clipped: col + n beyond the last column runs on into the next row.
    static std::string rowtext(int row, int col, int n) {
        std::string s;
        for (int i = 0; i < n; i++)
            s += static_cast<char>(pc::screen()[row * pc::COLS + col + i].ch);
        return s;
    }
    static int attrat(int row, int col) { return pc::screen()[row * pc::COLS + col].attr; }
};

TEST_F(Tty, CookedLineIsReadableOnlyAfterEnterWithEditingApplied) {
    type("abc");
    type({BS});
    type("d");
    EXPECT_EQ(icount(), 0);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_PEEK), v::SYSERR);
    type({ENTER});
    EXPECT_EQ(icount(), 4);
    EXPECT_EQ(readnow(), "abd\n");
    EXPECT_EQ(output(), "abc\b \bd\n");
}

// Key 27 drops "xyz" from the input but leaves it on the screen, where the echo just moves to a
// new line.
TEST_F(Tty, LineKillDiscardsThePendingLine) {
    type("xyz");
    type({27});
    type("ok\n");
    EXPECT_EQ(readnow(), "ok\n");
    EXPECT_EQ(output(), "xyz\nok\n");
}

TEST_F(Tty, ControlDEndsInput) {
    type({CTRLD});
    char buf[80];
    EXPECT_EQ(v::read(v::CONSOLE, buf, 80), v::EOF);
    EXPECT_EQ(icount(), 0);

    type("ab");
    type({CTRLD});
    EXPECT_EQ(v::read(v::CONSOLE, buf, 80), 2);
    EXPECT_EQ(std::string(buf, 2), "ab");
    EXPECT_EQ(v::read(v::CONSOLE, buf, 80), v::EOF);
    EXPECT_EQ(output(), "^Dab^D");
}

TEST_F(Tty, AFullLineRingsTheBellButTakesEnter) {
    // Seven batches of 16 and a last one of 127 - 112 = 15 make 127 characters, one short of the
    // 128 that the line can hold; that last place is kept for Enter.
    for (int i = 0; i < 127; i += 16)
        type(std::string(std::min(16, 127 - i), 'x').c_str());
    output();
    EXPECT_EQ(bells(), 0u);
    type("y");
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(icount(), 0);
    type({ENTER});
    EXPECT_EQ(icount(), 128);
    EXPECT_EQ(readnow(), std::string(127, 'x') + "\n");
}

TEST_F(Tty, RawModeKeepsScanCodesAndSignExtends) {
    ASSERT_EQ(v::control(v::CONSOLE, v::TTYC_RAW), v::OK);
    type({UP, 'a', 3, ENTER});
    EXPECT_EQ(icount(), 4);
    EXPECT_EQ(v::getc(v::CONSOLE), -56);   // 0xC8
    EXPECT_EQ(v::getc(v::CONSOLE), 'a');
    EXPECT_EQ(v::getc(v::CONSOLE), 3);     // no interrupt character in raw mode
    EXPECT_EQ(v::getc(v::CONSOLE), ENTER); // no translation either
    EXPECT_EQ(output(), "");      // and no echo
}

TEST_F(Tty, HotKeysNeverReachAReader) {
    for (int mode : {v::TTYC_RAW, v::TTYC_CBREAK, v::TTYC_COOKED}) {
        v::control(v::CONSOLE, mode);
        type({F1, F2, F10, CTRLF1, CTRLF1 + 1, CTRLF1 + 2, CTRLF4});
        EXPECT_EQ(icount(), 0) << mode;
        EXPECT_EQ(v::curwin, 0);
    }
    EXPECT_EQ(vemotest::newshells, 3);   // control-F4 started a shell each time
}

TEST_F(Tty, InterruptCharacterDiscardsTheLineAndTellsTheProcess) {
    int p = v::create(receiver, 2048, 20, "p", 0);
    v::resume(p);
    std::int16_t pid = static_cast<std::int16_t>(p);
    ASSERT_EQ(v::control(v::CONSOLE, v::TTYC_SETINTR, reinterpret_cast<v::devarg>(&pid)), v::OK);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_GETINTR), p);
    type("ab");
    type({CTRLB});
    EXPECT_EQ(g_msg, -4);
    EXPECT_EQ(icount(), 1);
    EXPECT_EQ(v::getc(v::CONSOLE), 0);
    EXPECT_EQ(output(), "ab^B\n");
}

TEST_F(Tty, StopAndStartHoldOutputButNotEcho) {
    type({CTRLS});
    EXPECT_EQ(v::write(v::CONSOLE, "xyz", 3), 3);
    idle(2);
    EXPECT_EQ(output(), "");
    type({CTRLQ});
    idle(1);
    EXPECT_EQ(output(), "xyz");

    type({CTRLS});
    v::write(v::CONSOLE, "uvw", 3);
    idle(2);
    EXPECT_EQ(output(), "");
    type("k");   // any other key is echoed, and releases the output after it
    idle(1);
    EXPECT_EQ(output(), "kuvw");
}

TEST_F(Tty, CbreakMakesEachKeyReadableAtOnce) {
    ASSERT_EQ(v::control(v::CONSOLE, v::TTYC_CBREAK), v::OK);
    std::int16_t m = 0;
    v::control(v::CONSOLE, v::TTYC_GETMODE, reinterpret_cast<v::devarg>(&m));
    EXPECT_EQ(m, 'K');
    type("q\r");
    EXPECT_EQ(readnow(), "q\n");
    EXPECT_EQ(output(), "q\n");
    v::control(v::CONSOLE, v::TTYC_ECHOOFF);
    type("z");
    EXPECT_EQ(readnow(), "z");
    EXPECT_EQ(output(), "");
}

TEST_F(Tty, SwitchingOutOfCookedReleasesThePendingLine) {
    type("ab");
    EXPECT_EQ(icount(), 0);
    v::control(v::CONSOLE, v::TTYC_RAW);
    EXPECT_EQ(icount(), 2);
    EXPECT_EQ(readnow(), "ab");
    v::control(v::CONSOLE, v::TTYC_COOKED);
    type("cd");
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_FLUSH), v::OK);
    type("e\n");
    EXPECT_EQ(readnow(), "e\n");
}

TEST_F(Tty, GeometryAndAttributeStrings) {
    struct {
        const char *geometry, *attrs;
        bool ok;
        int top, height, width, attr;
    } cases[] = {
        {"#0,0:79,0", "", false, 0, 0, 0, 0},
        {"#0,0:79,1", "", true, 1, 1, 80, 7},
        {"10,5:9,7", "", false, 0, 0, 0, 0},
        {"0,0:80,3", "", false, 0, 0, 0, 0},
        {"0,0:10,25", "", false, 0, 0, 0, 0},
        {"5,2:14,4", "wht/blk", true, 2, 3, 10, 0x07},
        {"5,2:14,4", "+yel/blu", true, 2, 3, 10, 0x1E},
        {"5,2:14,4", "?1/7", true, 2, 3, 10, 0xF1},
        {"5,2:14,4", "RED", true, 2, 3, 10, 0x04},
        {"5,2:14,4", "grn/", true, 2, 3, 10, 0x02},
        {"5,2:14,4", "8", false, 0, 0, 0, 0},
        {"5,2:14,4", "wh/blk", false, 0, 0, 0, 0},
        {"5,2:14,4", "pink", false, 0, 0, 0, 0},
        {"5,2:14,4", "red/blu!", false, 0, 0, 0, 0},
        {"5,2:14,4,", "", false, 0, 0, 0, 0},
        {"5,2;14,4", "", false, 0, 0, 0, 0},
        {"5,2:14,256", "", false, 0, 0, 0, 0},
        {"", "", true, 0, 25, 80, 7},   // no name: the console itself
    };
    for (auto &c : cases) {
        int d = v::open(v::CONSOLE, c.geometry, arg(c.attrs));
        if (!c.ok) {
            EXPECT_EQ(d, v::SYSERR) << c.geometry << " " << c.attrs;
            continue;
        }
        ASSERT_GE(d, 0) << c.geometry << " " << c.attrs;
        const v::ttyblk &t = v::ttytab[v::devtable[d].mdev];
        EXPECT_EQ(t.top, c.top) << c.geometry;
        EXPECT_EQ(t.height, c.height) << c.geometry;
        EXPECT_EQ(t.width, c.width) << c.geometry;
        EXPECT_EQ(t.attr, c.attr) << c.attrs;
        if (d != 0) {
            EXPECT_EQ(v::close(d), v::OK);
        }
    }
    std::uint8_t a = 0;
    EXPECT_EQ(v::parseattr("*-", 0xFF, a), v::OK);
    EXPECT_EQ(a, 0x07);
}

TEST_F(Tty, CursorPositionsMustLieInsideTheTextArea) {
    int d = v::open(v::CONSOLE, "0,10:79,14", arg(""));
    ASSERT_EQ(d, v::WINSLOT0);
    EXPECT_EQ(v::control(d, v::TTYC_GOTO, arg("80,0")), v::SYSERR);
    EXPECT_EQ(v::control(d, v::TTYC_GOTO, arg("79,5")), v::SYSERR);
    EXPECT_EQ(v::control(d, v::TTYC_GOTO, arg("3,2")), v::OK);
    int r, c;
    pc::get_cursor(r, c);
    EXPECT_EQ(r, 12);
    EXPECT_EQ(c, 3);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_GOTO, arg("79,24")), v::OK);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_GOTO, arg("335,1")), v::OK);   // modulo 256
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_GOTO, arg("1,")), v::SYSERR);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_GOTO, arg("1,2x")), v::SYSERR);
    EXPECT_EQ(v::control(v::CONSOLE, v::TTYC_BIOSPUTC, 'x'), v::SYSERR);     // windows only
    EXPECT_EQ(v::control(v::CONSOLE, 99), v::SYSERR);
    v::close(d);
    EXPECT_EQ(v::control(d, v::TTYC_GOTO, arg("0,0")), v::SYSERR);   // no longer in use
}

TEST_F(Tty, AWindowDrawsInsideItsRectangleWithItsColours) {
    pc::scroll_up(0, 0, pc::ROWS - 1, pc::COLS - 1, 0, 7);
    int d = v::open(v::CONSOLE, "#10,3:19,5", arg("+yel/blu"));
    ASSERT_EQ(d, 1);
    EXPECT_TRUE(v::iswindow(d));
    EXPECT_EQ(attrat(3, 10), 0x70);   // the title row
    EXPECT_EQ(attrat(3, 19), 0x70);
    EXPECT_EQ(attrat(3, 20), 0x07);
    EXPECT_EQ(attrat(4, 10), 0x1E);   // the text area
    EXPECT_EQ(v::wintitle(d, "w1"), v::OK);
    // " w1 " from left + (right - left - length - 2) / 2
    EXPECT_EQ(rowtext(3, 10, 10), "   w1     ");

    g_dev = d;
    int w = v::create(bigwriter, 2048, 20, "w", 0);
    v::resume(w);
    idle(3);
    EXPECT_EQ(g_result, 100);
    // 100 letters in a 10 x 2 area: the hundredth fills the last row and
    // the cursor wraps at once, scrolling the area up one more line.
    EXPECT_EQ(rowtext(4, 10, 10), "MNOPQRSTUV");
    EXPECT_EQ(rowtext(5, 10, 10), "          ");
    EXPECT_EQ(rowtext(4, 9, 1), " ");   // nothing outside
    EXPECT_EQ(rowtext(4, 20, 1), " ");
    EXPECT_EQ(attrat(5, 15), 0x1E);
    EXPECT_EQ(output(), "");           // a window does not use the teletype

    EXPECT_EQ(v::close(d), v::OK);
    EXPECT_EQ(rowtext(3, 10, 10), "          ");
    EXPECT_EQ(attrat(3, 10), 0x07);
    EXPECT_EQ(attrat(5, 15), 0x07);
    EXPECT_FALSE(v::ttytab[1].state == v::TTY_INUSE);
}

TEST_F(Tty, TheFocusFollowsTheFunctionKeys) {
    int d = v::open(v::CONSOLE, "0,0:39,9", arg(""));
    ASSERT_EQ(d, 1);
    type({F1});
    EXPECT_EQ(v::curwin, 1);
    type("hi\n");
    EXPECT_EQ(icount(0), 0);
    EXPECT_EQ(readnow(d), "hi\n");
    EXPECT_EQ(output(), "");   // echoed inside the window
    EXPECT_EQ(rowtext(0, 0, 2), "hi");
    type({F2});                 // window 2 is not open: nothing happens
    EXPECT_EQ(v::curwin, 1);
    type({F10});
    EXPECT_EQ(v::curwin, 0);
    type({F1});
    v::close(d);
    EXPECT_EQ(v::curwin, 0);   // closing the focused window gives the focus back
}

TEST_F(Tty, AReaderWokenByACloseReturnsWhatItHad) {
    int d = v::open(v::CONSOLE, "0,20:79,24", arg(""));
    ASSERT_EQ(d, 1);
    g_dev = d;
    int r = v::create(reader, 2048, 20, "r", 0);
    v::resume(r);
    EXPECT_EQ(g_result, 99);   // waiting
    EXPECT_EQ(v::close(d), v::OK);
    EXPECT_EQ(g_result, 0);
    EXPECT_EQ(v::read(d, g_buf, 1), v::SYSERR);
    EXPECT_EQ(v::write(d, "x", 1), v::SYSERR);
    EXPECT_EQ(v::getc(d), v::SYSERR);

    // A window made anew in the same slot is a new generation.
    int again = v::open(v::CONSOLE, "0,20:79,24", arg(""));
    EXPECT_EQ(again, d);
    EXPECT_NE(v::ttytab[1].gen, 0);
    v::close(again);
}

TEST_F(Tty, SharedOpensCloseTheWindowOnlyAtTheLast) {
    int d = v::open(v::CONSOLE, "0,0:9,0", arg(""));
    ASSERT_EQ(d, 1);
    EXPECT_EQ(v::open(d, nullptr, 0), d);
    EXPECT_EQ(v::close(d), v::OK);
    EXPECT_EQ(v::ttytab[1].state, v::TTY_INUSE);
    EXPECT_EQ(v::close(d), v::OK);
    EXPECT_EQ(v::ttytab[1].state, v::TTY_FREE);
    EXPECT_EQ(v::close(d), v::SYSERR);
    // Seven windows at most.
    for (int i = v::WINSLOT0; i < v::WINSLOT0 + v::NWINDEVS; i++)
        EXPECT_EQ(v::open(v::CONSOLE, "0,0:9,0", arg("")), i);
    EXPECT_EQ(v::open(v::CONSOLE, "0,0:9,0", arg("")), v::SYSERR);
    for (int i = v::WINSLOT0; i < v::WINSLOT0 + v::NWINDEVS; i++)
        EXPECT_EQ(v::close(i), v::OK);
}

TEST_F(Tty, AnOpenThroughTheNamespaceIsCountedOnce) {
    int d = v::open(v::CONSOLE, "0,0:9,0", arg(""));
    ASSERT_EQ(d, 1);
    ASSERT_EQ(v::nsmount("w9", d, "", 0), v::OK);
    g_dev = d;
    spawn(+[] {   // as "echo hi > w9" does
        int r = v::open(v::getdev("namespace"), "w9", arg(""));
        g_result = r == g_dev ? v::close(r) : v::SYSERR;
        return v::OK;
    });
    EXPECT_EQ(g_result, v::OK);
    EXPECT_EQ(v::ttytab[1].state, v::TTY_INUSE);
    EXPECT_EQ(v::close(d), v::OK);                                   // "window close"
    EXPECT_EQ(v::ttytab[1].state, v::TTY_FREE);
    v::nsunmount("w9");
}

TEST_F(Tty, ConsoleWriteReachesTheTeletype) {
    EXPECT_EQ(v::write(v::CONSOLE, "one\ntwo\n", 8), 8);
    EXPECT_EQ(output(), "");   // the console's write does not reschedule
    settle();
    EXPECT_EQ(output(), "one\ntwo\n");
    // More than the ring holds: the writer waits for the output process.
    int w = v::create(bigwriter, 2048, 20, "w", 0);
    v::resume(w);
    idle(3);
    EXPECT_EQ(g_result, 100);
    std::string letters;
    for (int i = 0; i < 100; i++)
        letters += static_cast<char>('A' + i % 26);
    EXPECT_EQ(output(), letters);
    EXPECT_EQ(v::write(v::CONSOLE, "x", -1), v::SYSERR);
    EXPECT_EQ(v::write(v::CONSOLE, "x", 0), 0);
}

// Several ring-fulls of short lines, a lone carriage return and a bell: the
// output process takes the ring a stretch at a time, and what comes out is
// still every byte in order, each newline as CR LF (the headless text drops
// the CR again), the lone CR kept, the bell rung and not printed.
TEST_F(Tty, ConsoleTextThroughAWrappingRingKeepsEveryByte) {
    g_text.clear();
    for (int i = 0; i < 40; i++)
        g_text += "line " + std::to_string(i) + "\n";
    g_text += "overwrite\rtyped\a\n\n";
    int w = v::create(textwriter, 2048, 20, "w", 0);
    v::resume(w);
    idle(5);
    EXPECT_EQ(g_result, static_cast<int>(g_text.size()));
    std::string want = g_text;
    want.erase(want.find('\a'), 1);
    EXPECT_EQ(output(), want);
    EXPECT_EQ(bells(), 1u);
    EXPECT_EQ(rowtext(pc::ROWS - 3, 0, 10), "typedrite ");   // "typed" over "overwrite"
}

TEST_F(Tty, ConsoleOutputKeepsItsPlaceWhileAWindowDraws) {
    v::control(v::CONSOLE, v::TTYC_CLEAR);
    v::write(v::CONSOLE, "ab", 2);
    settle();
    int d = v::open(v::CONSOLE, "#0,10:79,12", arg(""));
    ASSERT_EQ(d, 1);
    v::wintitle(d, "w");
    v::write(d, "xyz", 3);
    settle();
    v::write(v::CONSOLE, "cd", 2);
    settle();
    EXPECT_EQ(rowtext(0, 0, 5), "abcd ");
    EXPECT_EQ(rowtext(11, 0, 4), "xyz ");
    int r, c;
    pc::get_cursor(r, c);   // idle, with the console focused: at the console's cursor
    EXPECT_EQ(r, 0);
    EXPECT_EQ(c, 4);
    v::close(d);
}

TEST_F(Tty, TheWindowDumpListsTheBlocksInUse) {
    int d = v::open(v::CONSOLE, "0,0:9,0", arg(""));
    output();
    v::ttydump();
    std::string out = output();
    EXPECT_NE(out.find("\ncurrent window = 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("wn ihead itail  isem  icnt  ohead otail  osem  ocnt iintr  iintrc iintpid ocount\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n 0     0     0     0     0      0     0    64     0     1      2    -1     0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\n 1 "), std::string::npos) << out;
    EXPECT_EQ(out.find("\n 2 "), std::string::npos) << out;
    v::close(d);
}
