// Pipes: allocation, the one-byte hand-over, and the end of the stream.

#include <string>

#include "dev/pipe.h"
#include "devtest.h"

using namespace vemotest;
namespace v = vemo;

namespace {

int g_pipe;
int g_r[8];
char g_buf[256];
const char *g_text;
int g_textlen;

v::devarg mode(const char *m) { return reinterpret_cast<v::devarg>(m); }

// The writer: g_text into the pipe, then close.
int writer() {
    g_r[0] = v::write(g_pipe, g_text, g_textlen);
    g_r[1] = v::close(g_pipe);
    return v::OK;
}

// The reader: two reads of 80, then close.
int reader() {
    g_r[2] = v::read(g_pipe, g_buf, 80);
    g_r[3] = v::read(g_pipe, g_buf + 100, 80);
    g_r[4] = v::getc(g_pipe);
    g_r[5] = v::close(g_pipe);
    return v::OK;
}

}  // namespace

class Pipe : public KernelTest {
protected:
    int master = 0;
    void SetUp() override {
        KernelTest::SetUp();
        master = v::getdev("pipe");
        for (int &r : g_r)
            r = 0;
    }
    static void expect_fresh(int i) {
        const v::pipent &p = v::pipetab[i];
        EXPECT_EQ(p.state, 0) << i;
        EXPECT_EQ(p.wpid, -1) << i;
        EXPECT_EQ(p.rpid, -1) << i;
        EXPECT_EQ(v::semcount(p.asem), 0) << i;
        EXPECT_EQ(v::semcount(p.ssem), 1) << i;
    }
    void send(const char *text, int len) {
        g_text = text;
        g_textlen = len;
    }
};

TEST_F(Pipe, FreshPipesAndAllocation) {
    for (int i = 0; i < 4; i++)
        expect_fresh(i);
    EXPECT_EQ(v::open(master, "pipe", mode("ro")), v::SYSERR);   // none in use
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(v::open(master, "pipe", mode("w")), v::PIPESLOT0 + i);
    EXPECT_EQ(v::open(master, "pipe", mode("w")), v::SYSERR);
    EXPECT_EQ(v::open(master, "pipe", mode("ro")), v::PIPESLOT0 + 3);           // the newest
    EXPECT_EQ(v::open(master, "pipe", mode("r")), v::SYSERR);
    EXPECT_EQ(v::open(master, "pipe", mode("rw")), v::SYSERR);
    EXPECT_EQ(v::open(master, "pipe", 0), v::SYSERR);
    EXPECT_EQ(v::seek(v::PIPESLOT0, 0), v::SYSERR);
    EXPECT_EQ(v::control(v::PIPESLOT0, 1, 0, 0), v::OK);
}

TEST_F(Pipe, ALineThenTheEnd) {
    g_pipe = v::open(master, "pipe", mode("w"));
    send("ab\n", 3);
    spawn(writer);   // puts 'a' and waits for the reader
    spawn(reader);
    EXPECT_EQ(g_r[0], 3);
    EXPECT_EQ(g_r[2], 3);
    EXPECT_EQ(std::string(g_buf, 3), "ab\n");
    EXPECT_EQ(g_r[3], v::EOF);
    EXPECT_EQ(g_r[4], v::EOF);   // and at once again after the end
    expect_fresh(0);
}

TEST_F(Pipe, APartialLineThenTheEnd) {
    g_pipe = v::open(master, "pipe", mode("w"));
    send("ab", 2);
    spawn(writer);
    spawn(reader);
    EXPECT_EQ(g_r[2], 2);
    EXPECT_EQ(std::string(g_buf, 2), "ab");
    EXPECT_EQ(g_r[3], v::EOF);
    expect_fresh(0);
}

// The writer has written its one byte and closed before any reader looked
// at the pipe; the reader attached afterwards still gets the byte.
TEST_F(Pipe, AWriterThatEndsFirstLosesNothing) {
    g_pipe = v::open(master, "pipe", mode("w"));
    send("z", 1);
    int w = spawn(writer);
    EXPECT_EQ(v::proctable[w].state, v::PR_FREE);   // it has ended
    EXPECT_EQ(g_r[0], 1);
    EXPECT_EQ(g_r[1], v::OK);
    EXPECT_EQ(v::pipetab[0].state, 1);
    ASSERT_EQ(v::open(master, "pipe", mode("ro")), g_pipe);
    spawn(reader);
    EXPECT_EQ(g_r[2], 1);
    EXPECT_EQ(g_buf[0], 'z');
    EXPECT_EQ(g_r[3], v::EOF);
    expect_fresh(0);
    EXPECT_EQ(v::open(master, "pipe", mode("w")), v::PIPESLOT0);   // free again
}

TEST_F(Pipe, EveryByteValueArrives) {
    static const char bytes[] = {'\x80', '\xff', '\xfe', 'x', '\n'};
    g_pipe = v::open(master, "pipe", mode("w"));
    send(bytes, 5);
    spawn(writer);
    spawn(reader);
    EXPECT_EQ(g_r[2], 5);
    EXPECT_EQ(std::string(g_buf, 5), std::string(bytes, 5));
}

// getc gives every byte as 0..255: a sign-extended 0xFF or 0xFE would be
// SYSERR or EOF and end the stream in the middle of the data.
TEST_F(Pipe, GetcGivesEveryByteValue) {
    g_pipe = v::open(master, "pipe", mode("w"));
    send("\x90\xff\xfe", 3);
    spawn(writer);
    spawn(+[] {
        for (int i = 2; i < 6; i++)
            g_r[i] = v::getc(g_pipe);
        v::close(g_pipe);
        return v::OK;
    });
    EXPECT_EQ(g_r[2], 0x90);
    EXPECT_EQ(g_r[3], 0xFF);
    EXPECT_EQ(g_r[4], 0xFE);
    EXPECT_EQ(g_r[5], v::EOF);
}

// A writer that writes nothing and closes before a reader comes leaves an
// empty stream: the reader attached afterwards sees the end at once, and
// its close frees the pipe.
TEST_F(Pipe, AnEmptyWriterLeavesAnEmptyStream) {
    g_pipe = v::open(master, "pipe", mode("w"));
    int w = v::create(+[] { return v::OK; }, 1024, 30, "empty", 0);   // ends, closing its STDOUT
    v::setstdio(w, v::STDOUT, g_pipe);
    v::resume(w);
    ASSERT_EQ(v::pipetab[0].state, 1);
    EXPECT_EQ(v::open(master, "pipe", mode("ro")), g_pipe);
    spawn(+[] {
        g_r[2] = v::read(g_pipe, g_buf, 80);
        g_r[3] = v::close(g_pipe);
        return v::OK;
    });
    EXPECT_EQ(g_r[2], v::EOF);
    EXPECT_EQ(v::pipetab[0].state, 0);
}

// A reader that gives up releases the pipe; the writer waiting for room
// learns that it has no pipe left, and nothing of it reaches the next user.
TEST_F(Pipe, AReaderThatLeavesEndsTheWriter) {
    g_pipe = v::open(master, "pipe", mode("w"));
    send("abcdef", 6);
    spawn(writer);
    spawn(+[] {
        g_r[2] = v::getc(g_pipe);
        g_r[5] = v::close(g_pipe);
        return v::OK;
    });
    EXPECT_EQ(g_r[2], 'a');
    EXPECT_EQ(g_r[0], v::SYSERR);
    expect_fresh(0);
}

TEST_F(Pipe, WritingToAFreePipeFails) {
    EXPECT_EQ(v::putc(v::PIPESLOT0, 'x'), v::SYSERR);
    EXPECT_EQ(v::write(v::PIPESLOT0, "xy", 2), v::SYSERR);
    EXPECT_EQ(v::write(v::PIPESLOT0, "xy", -1), v::SYSERR);
    EXPECT_EQ(v::read(v::PIPESLOT0, g_buf, -1), v::SYSERR);
    EXPECT_EQ(v::close(v::PIPESLOT0), v::OK);
    expect_fresh(0);
}
