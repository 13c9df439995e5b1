// The remote-file server: every operation, the refusals, and confinement to
// its root.  A scratch tree holds the root and, beside it, a secret file
// that no request may reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "rfs.h"

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

namespace {

// Builds one datagram: the position in bytes 0-3, the length in 4-5 and the operation in 6-7, each
// with the high byte first, then the name from byte 8 and the data from HDRLEN. The length is
// taken as given and not derived from data, so a test can send one that doesn't match. The buffer
// starts zeroed, so a short name is followed by NULs; a name past 79 bytes is cut.
bytes request(std::uint16_t op, const std::string &name, std::uint32_t pos = 0,
              std::uint16_t len = 0, const std::string &data = "") {
    bytes r(rfs::HDRLEN + data.size(), 0);
    r[0] = std::uint8_t(pos >> 24), r[1] = std::uint8_t(pos >> 16), r[2] = std::uint8_t(pos >> 8),
    r[3] = std::uint8_t(pos);
    r[4] = std::uint8_t(len >> 8), r[5] = std::uint8_t(len);
    r[6] = std::uint8_t(op >> 8), r[7] = std::uint8_t(op);
    std::memcpy(r.data() + 8, name.c_str(), std::min<std::size_t>(name.size(), 79));
    std::memcpy(r.data() + rfs::HDRLEN, data.data(), data.size());
    return r;
}

// Replies carry the same header layout as requests, so opof, lenof and posof read back the fields
// that request writes. They index without a size check: the reply must hold at least 8 bytes.
std::uint16_t opof(const bytes &r) { return std::uint16_t(r[6] << 8 | r[7]); }
std::uint16_t lenof(const bytes &r) { return std::uint16_t(r[4] << 8 | r[5]); }
std::uint32_t posof(const bytes &r) {
    return std::uint32_t(r[0]) << 24 | std::uint32_t(r[1]) << 16 | std::uint32_t(r[2]) << 8 | r[3];
}

std::string slurp(const fs::path &p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Gives each test a fresh tree under /tmp: root is what the server may serve, and top/secret lies
// beside it as the thing to protect. Requests go straight to the server object, with no socket in
// between.
class Rfs : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/rfs_test.XXXXXX";
        // mkdtemp writes the chosen name over the X's, so the template has to be a writable array
        // and not a literal.
        top = mkdtemp(tmpl);
        root = top / "root";
        fs::create_directories(root / "sub");
        std::ofstream(root / "hello.txt") << "hello, world\n";
        std::ofstream(top / "secret") << "secret";
        // Two links with opposite expectations: out leads to the secret outside the root and must
        // be refused, in leads to hello.txt beside it and must be followed.
        fs::create_symlink(top / "secret", root / "out");
        fs::create_symlink("hello.txt", root / "in");
        // A fifo has no writer here, so a plain blocking open for reading would hang the test
        // instead of failing it.
        mkfifo((root / "fifo").c_str(), 0644);
        // O_PATH gives a descriptor that serves as the starting point for lookups but can't itself
        // be read.
        rootfd = open(root.c_str(), O_PATH | O_DIRECTORY);
    }
    void TearDown() override {
        close(rootfd);
        fs::remove_all(top);
    }
    // Runs one request through a server built for that call alone, so whatever carries over from
    // one request to the next does so through the scratch tree. The reply is cut to the length
    // that handle returns; 0 means no answer and gives an empty vector.
    bytes ask(const bytes &req, bool readonly = false) {
        rfs::server s(rootfd, readonly);
        bytes reply(rfs::MAXMSG);
        std::size_t n = s.handle(req.data(), req.size(), reply.data());
        reply.resize(n);
        return reply;
    }
    // A missing or short reply counts as a refusal just like FAIL. The size test comes first
    // because opof reads bytes 6 and 7.
    bool ok(const bytes &req, bool readonly = false) {
        bytes r = ask(req, readonly);
        return r.size() >= rfs::HDRLEN && opof(r) != rfs::FAIL;
    }
    fs::path top, root;
    int rootfd = -1;
};

}  // namespace

TEST_F(Rfs, ReadsAFileInPiecesAndReportsTheEnd) {
    // hello.txt holds 13 bytes, so a read of 512 from position 7 gets the last 6, and the reply's
    // position is the one after them: 7 + 6 = 13.
    bytes r = ask(request(rfs::READ, "hello.txt", 7, 512));
    ASSERT_EQ(opof(r), rfs::READ);
    EXPECT_EQ(lenof(r), 6);
    EXPECT_EQ(posof(r), 13u);
    EXPECT_EQ(std::string(r.begin() + rfs::HDRLEN, r.end()), "world\n");
    // Reading at the end is a success with length 0 and a bare header, not a failure. The leading
    // slash names the root of the served tree.
    r = ask(request(rfs::READ, "/hello.txt", 13, 512));
    EXPECT_EQ(lenof(r), 0);
    EXPECT_EQ(r.size(), rfs::HDRLEN);
    // 512 is the largest read accepted; one byte more is refused outright, not shortened.
    EXPECT_FALSE(ok(request(rfs::READ, "hello.txt", 0, 513)));
}

TEST_F(Rfs, OpenModesCreateWriteRenameRemove) {
    EXPECT_TRUE(ok(request(rfs::OPEN, "hello.txt", 0, rfs::M_READ)));
    EXPECT_FALSE(ok(request(rfs::OPEN, "hello.txt", 0, rfs::M_WRITE | rfs::M_NEW)));
    EXPECT_FALSE(ok(request(rfs::OPEN, "missing", 0, rfs::M_READ)));
    // M_OLD demands an existing file, and the check below makes sure that the refused open left
    // nothing behind. Plain M_WRITE on sub/new.txt does create.
    EXPECT_FALSE(ok(request(rfs::OPEN, "missing", 0, rfs::M_WRITE | rfs::M_OLD)));
    EXPECT_FALSE(fs::exists(root / "missing"));
    EXPECT_TRUE(ok(request(rfs::OPEN, "sub/new.txt", 0, rfs::M_WRITE)));
    // Five bytes written at position 3 of an empty file end at 8. The gap before them reads as
    // three zero bytes, which is why the expected string is built with an explicit length.
    bytes w = ask(request(rfs::WRITE, "sub/new.txt", 3, 5, "abcde"));
    EXPECT_EQ(lenof(w), 5);
    EXPECT_EQ(posof(w), 8u);
    EXPECT_EQ(slurp(root / "sub/new.txt"), std::string("\0\0\0abcde", 8));
    EXPECT_FALSE(ok(request(rfs::WRITE, "sub/new.txt", 0, 6, "abcde"))) << "length past the datagram";
    // A rename carries the new name as its data, with its NUL: "moved.x" is 7 characters, so the
    // length is 8. The new name is taken from the root, not from the old file's directory, so the
    // file leaves sub.
    EXPECT_TRUE(ok(request(rfs::RENAME, "sub/new.txt", 0, 8, std::string("moved.x", 8))));
    EXPECT_TRUE(fs::exists(root / "moved.x"));
    EXPECT_TRUE(ok(request(rfs::ACCESS, "moved.x", 0, 0)));
    EXPECT_TRUE(ok(request(rfs::ACCESS, "moved.x", 0, 4)));
    EXPECT_TRUE(ok(request(rfs::REMOVE, "moved.x")));
    EXPECT_FALSE(fs::exists(root / "moved.x"));
    EXPECT_FALSE(ok(request(rfs::ACCESS, "moved.x", 0, 0)));
    EXPECT_FALSE(ok(request(rfs::REMOVE, "sub"))) << "directories are not removed";
    EXPECT_TRUE(ok(request(rfs::CLOSE, "hello.txt")));
    EXPECT_FALSE(ok(request(4, "hello.txt")));
}

TEST_F(Rfs, ReadOnlyRefusesEveryChange) {
    // Read-only mode still lets a file be opened for reading; the other requests here must fail,
    // and the tree is compared afterwards in case a refusal came too late.
    EXPECT_TRUE(ok(request(rfs::OPEN, "hello.txt", 0, rfs::M_READ), true));
    EXPECT_FALSE(ok(request(rfs::OPEN, "hello.txt", 0, rfs::M_WRITE), true));
    EXPECT_FALSE(ok(request(rfs::OPEN, "made", 0, rfs::M_WRITE), true));
    EXPECT_FALSE(ok(request(rfs::WRITE, "hello.txt", 0, 1, "x"), true));
    EXPECT_FALSE(ok(request(rfs::RENAME, "hello.txt", 0, 2, std::string("y", 2)), true));
    EXPECT_FALSE(ok(request(rfs::REMOVE, "hello.txt"), true));
    EXPECT_FALSE(ok(request(rfs::ACCESS, "hello.txt", 0, 2), true));
    EXPECT_EQ(slurp(root / "hello.txt"), "hello, world\n");
    EXPECT_FALSE(fs::exists(root / "made"));
}

TEST_F(Rfs, NothingOutsideTheRootAndNoSpecialFiles) {
    // Ways out of the root: climbing directly, climbing after a valid directory, through a link,
    // and climbing behind a leading slash. The fifo is inside the root but isn't a regular file.
    const char *escapes[] = {"../secret", "sub/../../secret", "out", "/../secret", "fifo"};
    for (const char *n : escapes) {
        EXPECT_FALSE(ok(request(rfs::READ, n, 0, 512))) << n;
        EXPECT_FALSE(ok(request(rfs::OPEN, n, 0, rfs::M_READ))) << n;
        EXPECT_FALSE(ok(request(rfs::WRITE, n, 0, 1, "x"))) << n;
        EXPECT_FALSE(ok(request(rfs::ACCESS, n, 0, 0))) << n;
    }
    EXPECT_FALSE(ok(request(rfs::OPEN, "../made", 0, rfs::M_WRITE)));
    // Here the old name is valid and the new one escapes, so the name in the data needs the same
    // confinement as the one in the header.
    EXPECT_FALSE(ok(request(rfs::RENAME, "hello.txt", 0, 10, std::string("../stolen", 10))));
    EXPECT_FALSE(ok(request(rfs::REMOVE, "../secret")));
    EXPECT_EQ(slurp(top / "secret"), "secret");
    EXPECT_FALSE(fs::exists(top / "made"));
    EXPECT_FALSE(fs::exists(top / "stolen"));
    // A link that stays inside is followed.
    EXPECT_EQ(lenof(ask(request(rfs::READ, "in", 0, 512))), 13);
}

TEST_F(Rfs, MalformedDatagramsGetNoAnswer) {
    rfs::server s(rootfd, false);
    std::uint8_t reply[rfs::MAXMSG];
    // A header filled with 'a' has no NUL to end the name. The operation is set to a valid READ so
    // that the name is what gets it dropped.
    bytes noNul(rfs::HDRLEN, 'a');
    noNul[6] = 0, noNul[7] = rfs::READ;
    EXPECT_EQ(s.handle(noNul.data(), noNul.size(), reply), 0u);
    bytes junk(601, 0xff);
    // Tries each length from 0 to 601 bytes of 0xff, crossing the header size on the way. Either
    // nothing comes back or a bare header does, so no data is returned for junk.
    for (std::size_t n = 0; n <= junk.size(); n++) {
        std::size_t r = s.handle(junk.data(), n, reply);
        EXPECT_TRUE(r == 0 || r == rfs::HDRLEN) << n;
    }
}

TEST_F(Rfs, DirectoryBlocksHoldTheRecordsInOrder) {
    // Each name is 25 characters, so with the 8 bytes ahead of it a record takes at least 33.
    // Forty of them need over 1320 bytes, which forces the listing across at least three blocks.
    for (int i = 0; i < 40; i++)
        std::ofstream(root / ("file-with-a-long-name-" + std::to_string(100 + i)));
    std::vector<std::string> names;
    for (std::uint32_t blk = 0;; blk++) {
        // A directory is read like a file, in whole blocks at multiples of 512; a reply of length
        // 0 marks the end.
        bytes r = ask(request(rfs::READ, "/", blk * 512, 512));
        ASSERT_NE(opof(r), rfs::FAIL);
        if (lenof(r) == 0)
            break;
        ASSERT_EQ(lenof(r), 512);
        const std::uint8_t *b = r.data() + rfs::HDRLEN;
        // Walks the records of one block. Each has its own length at offset 4, the name's length
        // at 6 and the NUL-terminated name at 8. The bound keeps room for the 8 bytes before the
        // name, and a record length of 0 ends the block early.
        for (std::size_t at = 0; at + 8 <= 512;) {
            std::uint16_t reclen = std::uint16_t(b[at + 4] << 8 | b[at + 5]);
            std::uint16_t namelen = std::uint16_t(b[at + 6] << 8 | b[at + 7]);
            if (reclen == 0)
                break;
            // A record must lie wholly in its block; none is continued in the next one.
            ASSERT_LE(at + reclen, 512u);
            std::string nm(reinterpret_cast<const char *>(b + at + 8));
            EXPECT_EQ(nm.size(), namelen);
            names.push_back(nm);
            at += reclen;
        }
        // Stops the loop if the server doesn't report an end.
        ASSERT_LT(blk, 10u);
    }
    EXPECT_EQ(names.size(), 40u + 7u);   // . .. fifo hello.txt in out sub
    // The names are gathered over all blocks, so this also checks the order across block
    // boundaries.
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    EXPECT_FALSE(ok(request(rfs::READ, "/", 100, 512))) << "a position inside a block";
}

// A UDP socket bound to a free loopback port; its address in *at.
int loopbacksock(sockaddr_in *at) {
    // The zeroed address leaves the port at 0, which makes the kernel choose a free one at bind;
    // getsockname then reads it back, in network byte order. The caller closes the socket.
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    socklen_t l = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &l);
    if (at)
        *at = a;
    return fd;
}

// The real program on a free loopback port, with extra arguments; its
// standard error goes to a file.
class Program {
public:
    explicit Program(std::vector<std::string> extra) {
        char tmpl[] = "/tmp/rfs_prog.XXXXXX";
        dir = mkdtemp(tmpl);
        std::ofstream(dir / "f") << "abc";
        // The client's socket is bound first and stays open, so the port picked next for the
        // server can't be the same one.
        s = loopbacksock(nullptr);
        // Pick a free port for the server by binding and releasing one.
        close(loopbacksock(&ps));
        std::string port = std::to_string(ntohs(ps.sin_port));
        std::vector<std::string> args = {"rfserver", "--root", dir.string(), "--port", port};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string err = (dir / "stderr").string();
        // The child sends its standard error to the log and becomes the server. If execv fails it
        // leaves through _exit, which skips the exit handlers and buffered output inherited from
        // the test process.
        pid = fork();
        if (pid == 0) {
            int fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            std::vector<char *> argv;
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(RFSERVER_PATH, argv.data());
            _exit(127);
        }
    }
    ~Program() {
        // A pid of -1 means that the child has been reaped already. Whoever waits for it must set
        // that, or the signal here could reach an unrelated process that got the same number.
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        close(s);
        fs::remove_all(dir);
    }
    // Send a read of f every 100 ms for at most tries times; the reply's
    // length, or -1 when none came.
    ssize_t ask(int tries, bytes &reply) {
        // Sending again covers the start-up time, since a datagram sent before the server has
        // bound its port is lost. The reply keeps its full MAXMSG size, so only the first got
        // bytes are meaningful.
        bytes req = request(rfs::READ, "f", 0, 512);
        reply.assign(rfs::MAXMSG, 0);
        ssize_t got = -1;
        for (int i = 0; i < tries && got < 0; i++) {
            sendto(s, req.data(), req.size(), 0, reinterpret_cast<const sockaddr *>(&ps), sizeof ps);
            pollfd pf{s, POLLIN, 0};
            if (poll(&pf, 1, 100) == 1)
                got = recv(s, reply.data(), reply.size(), 0);
        }
        return got;
    }
    // Stop it; its exit status.
    int stop() {
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        // Death by the signal itself gives -1, so a test that expects 0 requires the program to
        // catch SIGTERM and exit in order.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string log() const {
        std::ifstream f(dir / "stderr");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }

    fs::path dir;
    int s = -1;
    sockaddr_in ps{};
    pid_t pid = -1;
};

TEST(RfserverProgram, AnswersOnLoopbackAndStopsOnSigterm) {
    Program p({});
    bytes reply;
    ssize_t got = p.ask(50, reply);   // until the server is up, at most 5 s
    ASSERT_EQ(got, ssize_t(rfs::HDRLEN + 3));
    EXPECT_EQ(std::string(reply.begin() + rfs::HDRLEN, reply.begin() + got), "abc");
    EXPECT_EQ(p.stop(), 0);
}

TEST(RfserverProgram, AnswersOnlyTheAllowedNetworks) {
    {
        // The loopback sender matches the first of two networks, which shows that one match is
        // enough and that --allow can be repeated.
        Program p({"--allow", "127.0.0.0/8", "--allow", "10.1.0.0/16"});
        bytes reply;
        EXPECT_EQ(p.ask(50, reply), ssize_t(rfs::HDRLEN + 3));
    }
    // Neither entry covers 127.0.0.1. The second uses the --allow=value form and an address
    // without a prefix length.
    Program p({"--allow", "10.0.0.0/8", "--allow=192.168.1.7"});
    bytes reply;
    // Up within 5 s (the log is created at the fork), then no answer.
    EXPECT_EQ(p.ask(50, reply), -1);
    std::string log = p.log();
    EXPECT_NE(log.find("rfserver: 127.0.0.1:"), std::string::npos) << log;
    EXPECT_NE(log.find("is not in an allowed network, ignored\n"), std::string::npos) << log;
    // Fifty datagrams in five seconds from one sender: at most one line a second.
    EXPECT_LE(std::count(log.begin(), log.end(), '\n'), 6) << log;
    EXPECT_EQ(p.stop(), 0);
}

// Each run must end by itself: status 2 for bad arguments, 1 when the bind fails. Program puts
// these arguments after its own --root and --port.
TEST(RfserverProgram, ArgumentsAndTheWarning) {
    struct Case {
        std::vector<std::string> args;
        int status;
        const char *says;   // in standard error
    } cases[] = {
        {{"--allow", "10.0.0.0/33"}, 2, "--allow 10.0.0.0/33: not a network"},
        {{"--allow", "10.0.0.1/8"}, 2, "not a network"},
        {{"--allow"}, 2, "usage: rfserver"},
        // 192.0.2.1 is a documentation address no interface has: the bind
        // fails after the warning, so nothing listens anywhere.
        {{"--listen", "192.0.2.1"}, 1, "warning: every host that reaches 192.0.2.1:"},
        {{"--listen", "192.0.2.1", "--allow", "192.0.2.0/24"}, 1, "Cannot assign"},
    };
    for (const Case &c : cases) {
        Program p(c.args);
        int status = 0;
        // No signal is sent, so a program that kept running would block the test here.
        waitpid(p.pid, &status, 0);
        p.pid = -1;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << c.args[0] << " " << status;
        std::string log = p.log();
        EXPECT_NE(log.find(c.says), std::string::npos) << log;
        // Four arguments pick out the last case, where --listen comes with --allow: a restricted
        // server must not print the warning about every host.
        if (c.args.size() == 4) {
            EXPECT_EQ(log.find("warning"), std::string::npos) << log;
        }
    }
}

TEST(RfserverNetworks, ParseAndMatch) {
    struct Case {
        const char *text;
        bool ok;
        std::uint32_t addr, mask;
    } cases[] = {
        {"10.0.0.0/8", true, 0x0a000000, 0xff000000},
        {"192.168.1.7", true, 0xc0a80107, 0xffffffff},
        {"192.168.1.7/32", true, 0xc0a80107, 0xffffffff},
        {"0.0.0.0/0", true, 0, 0},
        {"10.77.0.0/24", true, 0x0a4d0000, 0xffffff00},
        {"10.0.0.1/8", false, 0, 0},
        {"10.0.0.0/33", false, 0, 0},
        {"10.0.0.0/", false, 0, 0},
        {"10.0.0.0/-1", false, 0, 0},
        {"10.0.0.0/8x", false, 0, 0},
        {"10.1/8", false, 0, 0},
        {"host/8", false, 0, 0},
        {"", false, 0, 0},
    };
    for (const Case &c : cases) {
        rfs::network n{};
        EXPECT_EQ(rfs::parsenetwork(c.text, n), c.ok) << c.text;
        // After a refusal the contents of n are left unchecked; callers can't rely on them.
        if (c.ok) {
            EXPECT_EQ(n.addr, c.addr) << c.text;
            EXPECT_EQ(n.mask, c.mask) << c.text;
        }
    }
    std::vector<rfs::network> nets(2);
    ASSERT_TRUE(rfs::parsenetwork("10.77.0.0/24", nets[0]));
    ASSERT_TRUE(rfs::parsenetwork("127.0.0.1", nets[1]));
    EXPECT_TRUE(rfs::allowed(nets, 0x0a4d0002));
    EXPECT_TRUE(rfs::allowed(nets, 0x7f000001));
    EXPECT_FALSE(rfs::allowed(nets, 0x0a4d0102));
    EXPECT_FALSE(rfs::allowed(nets, 0x7f000002));
    EXPECT_TRUE(rfs::allowed({}, 0x08080808)) << "no list: everyone";
}
