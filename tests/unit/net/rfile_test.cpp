// The remote-file client over the in-memory wire, in virtual time: the peer
// at 10.77.0.1 answers with the project's own file server (rfs) over a
// scratch directory, or stays silent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <unistd.h>

#include "net/rfile.h"
#include "nettest.h"
#include "rfs.h"

using namespace nettest;
using namespace vemo;
namespace fs = std::filesystem;

namespace {

// Exercises remote-file calls in a kernel process while the test itself plays the server. A test
// first mounts a prefix, then passes its client code to serve(), which steps the clock, picks the
// requests out of the transmitted frames, hands them to an rfs server over a scratch directory and
// injects the replies. Calls that need an answer must therefore run inside serve(), while mounting
// and closing a server device run outside it. The requests vector gathers what the client sent,
// for checks on count, position and size.
class Rfile : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        learnpeer();
        char tmpl[] = "/tmp/rfile_test.XXXXXX";
        // mkdtemp fills in the name within tmpl, hence the writable array; root keeps its own
        // copy.
        root = mkdtemp(tmpl);
        rootfd = ::open(root.c_str(), O_PATH | O_DIRECTORY);
    }
    void TearDown() override {
        // Files are closed before servers, because a server device refuses to close while one of
        // its files is open.
        for (rffile &f : rffiles)
            if (f.rfstate == RFS_OPEN)
                vemo::close(f.rfdev);
        for (rfserver &s : rfservers)
            if (s.rsstate == RS_CONNECTED)
                vemo::close(s.rsdev);
        ::close(rootfd);
        fs::remove_all(root);
        NetTest::TearDown();
    }

    // Run fn in a process while the peer answers (or not) every request to
    // port 2001; the requests seen are kept.  Results: fn's result.
    int serve(int (*fn)(), bool answer = true, int ticks = 2000) {
        // Static, because create takes a plain function pointer and a lambda that captures cannot
        // become one. The tests keep their shared variables static for the same reason.
        static int (*body)();
        static int result;
        body = fn;
        // Returned unchanged if the process has not finished when the ticks run out, so a hang
        // cannot pass for OK or SYSERR.
        result = 12345;
        int pid = create(+[] {
            result = body();
            return OK;
        }, 4096, 20, "client", 0);
        resume(pid);
        rfs::server srv(rootfd, false);
        for (int i = 0; i < ticks && proctable[pid].state != PR_FREE; i++) {
            for (const ipview &v : sentip()) {
                // Offset 2 of the UDP header is the destination port. A server mounted on another
                // port, such as 999, would get no answers here.
                if (v.proto() != IPT_UDP || get16(v.f, v.data() + 2) != 2001)
                    continue;
                // Skips the 8-byte UDP header and stops at the IP total length, not at the end of
                // the frame, so link padding would not count as request data.
                bytes req(v.f.begin() + static_cast<long>(v.data()) + 8,
                          v.f.begin() + 14 + v.total());
                // Kept before the answer check, so that the silent-server test can count its
                // requests.
                requests.push_back(req);
                if (!answer)
                    continue;
                bytes reply(rfs::MAXMSG);
                reply.resize(srv.handle(req.data(), req.size(), reply.data()));
                // The reply goes back to the port the request came from, with 2001 as its source.
                std::uint16_t sport = get16(v.f, v.data());
                frompeer(ipdgram(PEERIP, OURIP, IPT_UDP, udpdgram(PEERIP, OURIP, 2001, sport, reply)));
            }
            idle(1);
        }
        settle();
        return result;
    }
    static int mount(const char *host) {
        // A successful rmount prints nothing, so empty output counts as OK.
        return runcmd(cmd_rmount, {"rmount", "/r/", host}).empty() ? OK : SYSERR;
    }
    static std::uint32_t pos(const bytes &r) {
        // A request starts with its file position, high byte first: 00 00 02 00 is 512.
        return std::uint32_t(r[0]) << 24 | std::uint32_t(r[1]) << 16 | std::uint32_t(r[2]) << 8 | r[3];
    }

    fs::path root;
    int rootfd = -1;
    std::vector<bytes> requests;
};

// Gives the first connected server in table order, so the result is unambiguous only while one is
// mounted.
int servernum() {
    for (const rfserver &s : rfservers)
        if (s.rsstate == RS_CONNECTED)
            return s.rsdev;
    return SYSERR;
}

}  // namespace

TEST_F(Rfile, RmountTakesThePortAndRefusesBadAddresses) {
    ASSERT_EQ(mount("10.77.0.1:999"), OK);
    int dev = servernum();
    ASSERT_NE(dev, SYSERR);
    EXPECT_EQ(static_cast<rfserver *>(devtable[dev].ioblk)->rsport, 999);
    EXPECT_EQ(dev, 52) << "the later free block is taken first";
    EXPECT_EQ(runcmd(cmd_rmount, {"rmount", "/s/", "10.77.0.1"}), "");
    EXPECT_EQ(rfservers[0].rsport, 2001);
    // In turn: an octet above 255, port zero, a port that is not a number, a port above 65535, and
    // too few octets.
    for (const char *bad : {"10.0.0.256", "10.77.0.1:0", "10.77.0.1:x", "10.77.0.1:70000", "10.77"})
        EXPECT_EQ(runcmd(cmd_rmount, {"rmount", "/t/", bad}), "rmount: rmount failed\n") << bad;
    EXPECT_EQ(runcmd(cmd_rmount, {"rmount", "/r/", "10.77.0.1"}), "rmount: rmount failed\n")
        << "a third server, or the same prefix again";
}

TEST_F(Rfile, ReadsAtMost512AndEndsWithEof) {
    // 700 bytes are one full read of 512 and one of 188; the third read finds the end.
    std::ofstream(root / "f") << std::string(700, 'x');
    ASSERT_EQ(mount("10.77.0.1"), OK);
    static std::vector<int> got;
    got.clear();
    EXPECT_EQ(serve(+[] {
                  int fd = vemo::open(getdev("namespace"), "/r/f", reinterpret_cast<devarg>("ro"));
                  if (fd == SYSERR)
                      return SYSERR;
                  char buf[1000];
                  for (int i = 0; i < 3; i++)
                      got.push_back(vemo::read(fd, buf, 1000));
                  // The result of close becomes serve's, so the expected OK covers the close as
                  // well.
                  return vemo::close(fd);
              }),
              OK);
    EXPECT_EQ(got, (std::vector<int>{512, 188, EOF}));
}

TEST_F(Rfile, A1300ByteWriteIsThreeRequestsAtIncreasingPositions) {
    ASSERT_EQ(mount("10.77.0.1"), OK);
    EXPECT_EQ(serve(+[] {
                  int fd = vemo::open(getdev("namespace"), "/r/out", reinterpret_cast<devarg>("w"));
                  if (fd == SYSERR)
                      return SYSERR;
                  char buf[1300];
                  for (int i = 0; i < 1300; i++)
                      buf[i] = static_cast<char>('a' + i % 26);
                  int n = vemo::write(fd, buf, 1300);
                  vemo::close(fd);
                  return n;
              }),
              1300);
    std::vector<std::pair<std::uint32_t, std::size_t>> writes;
    // The open and other requests are in the list too, so only writes are picked. 1300 bytes split
    // into 512, 512 and 276.
    for (const bytes &r : requests)
        if (get16(r, 6) == RF_WRITE)
            writes.push_back({pos(r), r.size() - RF_HDRLEN});
    EXPECT_EQ(writes, (std::vector<std::pair<std::uint32_t, std::size_t>>{
                          {0, 512}, {512, 512}, {1024, 276}}));
    std::ifstream f(root / "out", std::ios::binary);
    std::string back((std::istreambuf_iterator<char>(f)), {});
    ASSERT_EQ(back.size(), 1300u);
    EXPECT_EQ(back[1299], static_cast<char>('a' + 1299 % 26));
}

TEST_F(Rfile, ASilentServerFailsAfterTwoTimeLimits) {
    ASSERT_EQ(mount("10.77.0.1"), OK);
    // A tick is about 5.49 centiseconds, so 200 ticks take about 1098; counting 5 for each gives a
    // lower bound of 1000.
    std::uint32_t t0 = tickcount;
    EXPECT_EQ(serve(+[] { return vemo::open(getdev("namespace"), "/r/f", reinterpret_cast<devarg>("ro")); },
                    false),
              SYSERR);
    EXPECT_EQ(requests.size(), 2u) << "one request and one retry";
    // Two waits of 100 ticks; tickcount counts centiseconds.
    EXPECT_GE(tickcount - t0, 2u * 100 * 5);
    for (const rffile &f : rffiles)
        EXPECT_EQ(f.rfstate, RFS_FREE) << "a failed open leaves no slot";
}

TEST_F(Rfile, AServerWithAFileOpenDoesNotClose) {
    std::ofstream(root / "f") << "abc";
    ASSERT_EQ(mount("10.77.0.1"), OK);
    // Outlives the first serve, since a second process closes the file that the first one opened.
    static int fd;
    fd = SYSERR;
    EXPECT_NE(serve(+[] {
                  fd = vemo::open(getdev("namespace"), "/r/f", reinterpret_cast<devarg>("ro"));
                  return fd;
              }),
              SYSERR);
    int dev = servernum();
    EXPECT_EQ(vemo::close(dev), SYSERR);
    EXPECT_EQ(serve(+[] { return vemo::close(fd); }), OK);
    EXPECT_EQ(vemo::close(dev), OK);
}

TEST_F(Rfile, RlsHidesDotNamesUnlessAskedAndRefusesAFile) {
    std::ofstream(root / "visible") << "x";
    std::ofstream(root / ".hidden") << "x";
    ASSERT_EQ(mount("10.77.0.1"), OK);
    static std::string out;
    // Builds the argument list itself instead of using runcmd, whose loop does not answer
    // requests; the command has to run inside serve.
    auto rls = [this](std::vector<std::string> words) {
        static std::vector<std::string> keep;
        static std::vector<char *> argv;
        keep = std::move(words);
        argv.clear();
        for (auto &w : keep)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        output();
        static int argc;
        argc = static_cast<int>(keep.size());
        serve(+[] { return cmd_rls(argc, argv.data()); });
        return output();
    };
    EXPECT_EQ(rls({"rls", "/r/"}), "visible\n");
    EXPECT_EQ(rls({"rls", "-a", "/r/"}), ".\n..\n.hidden\nvisible\n");
    EXPECT_EQ(rls({"rls", "/r/visible"}), "Not a directory\n");
    EXPECT_EQ(rls({"rls", "a", "b"}), "Usage: rls [-a] directory\n");
}
