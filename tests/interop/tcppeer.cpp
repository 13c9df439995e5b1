// tcppeer - the system with its network up (real time, the card's back end
// from --net=...), running one TCP job on the TCP devices instead of a
// shell, for the interop tests and the benchmark:
//
//   tcppeer [platform options] client A.B.C.D:PORT NBYTES   send NBYTES, read them back, close
//   tcppeer [platform options] server PORT NBYTES           accept one, echo until the end, close
//   tcppeer [platform options] sink PORT                    accept one, read until the end, close
//   tcppeer [platform options] send A.B.C.D:PORT NBYTES     send NBYTES, close
//   tcppeer [platform options] loop NBYTES                  send NBYTES to itself over IF_LOCAL
//
// The data is the pattern byte i = (i * 7 + i / 251) & 0xff; what is read
// is checked against it.  At the end one line goes to standard output:
//   "<job> ok <bytes> <centiseconds> <host microseconds>" or "<job> error <code> <bytes>"
// and the exit status is 0 for ok.  Writes go in chunks of chunk=N bytes (the first word)
// (default 1024); pause=N (centiseconds) makes server and sink wait that long after
// the accept before they read, so that the peer fills the window.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/io.h"
#include "kernel/kernel.h"
#include "net/netstart.h"
#include "net/tcp.h"

namespace {

namespace v = vemo;

const char *g_job = "";
const char *g_spec = nullptr;
int g_port = 0;
long g_n = 0;
int g_chunk = 1024;
int g_pause = 0;

volatile bool g_done = false;
int g_status = 1;
long g_bytes = 0;
int g_code = 0;
std::uint32_t g_start, g_end;
// Host time as well: the system's clock counts whole ticks, and a busy
// system may see fewer ticks than pass.
std::chrono::steady_clock::time_point g_hstart, g_hend;
void mark() {
    g_start = v::tickcount;
    g_hstart = std::chrono::steady_clock::now();
}
int g_dev = -1;
volatile int g_readerdone = 0;
long g_readbytes = 0;
int g_readcode = 0;

char pat(long i) { return static_cast<char>((i * 7 + i / 251) & 0xff); }

void finish(int code, long bytes) {
    g_end = v::tickcount;
    g_hend = std::chrono::steady_clock::now();
    g_code = code;
    g_bytes = bytes;
    g_status = code == 0 ? 0 : 1;
    g_done = true;
}

// Write n pattern bytes; the result is 0 or the error.
int sendall(int dev, long n) {
    char buf[4096];
    for (long i = 0; i < n;) {
        int c = static_cast<int>(n - i < g_chunk ? n - i : g_chunk);
        for (int k = 0; k < c; k++)
            buf[k] = pat(i + k);
        int w = v::write(dev, buf, c);
        if (w != c)
            return w < 0 ? w : -100;
        i += c;
    }
    return 0;
}

// Read until the end (or n bytes when n >= 0), checking the pattern.
// Results: 0, -200 for a wrong byte, or the error; *got the bytes read.
int readall(int dev, long n, long *got, int echodev) {
    char buf[2048];
    long have = 0;
    int r = 0;
    while (n < 0 || have < n) {
        int c = v::read(dev, buf, sizeof buf);
        if (c == 0)
            break;
        if (c < 0) {
            r = c;
            break;
        }
        for (int k = 0; k < c; k++)
            if (buf[k] != pat(have + k)) {
                *got = have + k;
                return -200;
            }
        if (echodev >= 0) {
            int w = v::write(echodev, buf, c);
            if (w != c) {
                r = w < 0 ? w : -100;
                have += c;
                break;
            }
        }
        have += c;
    }
    *got = have;
    return r;
}

int reader() {
    g_readcode = readall(g_dev, g_n, &g_readbytes, -1);
    g_readerdone = 1;
    return v::OK;
}

int job() {
    std::string j = g_job;
    if (j == "client" || j == "send") {
        mark();
        g_dev = v::open(v::TCPMASTER, g_spec, 0);
        if (g_dev < v::TCPSLOT0) {
            finish(g_dev, 0);
            return v::OK;
        }
        if (j == "client")
            v::resume(v::create(reader, 8192, 20, "reader", 0));
        int r = sendall(g_dev, g_n);
        if (j == "client") {
            for (int i = 0; i < 100000 && !g_readerdone; i++)
                v::sleepticks(1);
            if (r == 0)
                r = g_readcode;
        }
        int c = v::close(g_dev);
        finish(r ? r : c, j == "client" ? g_readbytes : g_n);
    } else if (j == "server" || j == "sink") {
        int srv = v::open(v::TCPMASTER, nullptr, g_port);
        if (srv < v::TCPSLOT0) {
            finish(srv, 0);
            return v::OK;
        }
        int conn = v::control(srv, v::TCPC_GETCONN);
        if (g_pause > 0)
            v::sleepticks(g_pause * 182 / 1000 + 1);   // 18.2 ticks a second
        mark();
        long got = 0;
        int r = readall(conn, -1, &got, j == "server" ? conn : -1);
        int c = v::close(conn);
        v::close(srv);
        if (r == 0 && g_n > 0 && got != g_n)
            r = -300;
        finish(r ? r : c, got);
    } else if (j == "loop") {
        int srv = v::open(v::TCPMASTER, nullptr, 9999);
        mark();
        g_dev = v::open(v::TCPMASTER, "127.0.0.1:9999", 0);
        int conn = v::control(srv, v::TCPC_GETCONN);
        int saved = g_dev;
        g_dev = conn;
        v::resume(v::create(reader, 8192, 20, "reader", 0));
        int r = sendall(saved, g_n);
        int c = v::close(saved);
        for (int i = 0; i < 100000 && !g_readerdone; i++)
            v::sleepticks(1);
        finish(r ? r : (g_readcode ? g_readcode : c), g_readbytes);
    } else {
        finish(-400, 0);
    }
    return v::OK;
}

bool args(int argc, char **argv) {
    int i = 1;
    for (; i < argc; i++) {
        if (std::strncmp(argv[i], "chunk=", 6) == 0)
            g_chunk = std::atoi(argv[i] + 6);
        else if (std::strncmp(argv[i], "pause=", 6) == 0)
            g_pause = std::atoi(argv[i] + 6);
        else
            break;
    }
    if (g_chunk < 1 || g_chunk > 4096 || i >= argc)
        return false;
    g_job = argv[i++];
    std::string j = g_job;
    if ((j == "client" || j == "send") && i + 2 == argc) {
        g_spec = argv[i];
        g_n = std::atol(argv[i + 1]);
        return true;
    }
    if (j == "server" && i + 2 == argc) {
        g_port = std::atoi(argv[i]);
        g_n = std::atol(argv[i + 1]);
        return true;
    }
    if (j == "sink" && i + 1 == argc) {
        g_port = std::atoi(argv[i]);
        g_n = -1;
        return true;
    }
    if (j == "loop" && i + 1 == argc) {
        g_n = std::atol(argv[i]);
        return true;
    }
    return false;
}

}  // namespace

int main(int argc, char **argv) {
    pc::options opt;
    argc = pc::parse_options(argc, argv, opt);
    if (!args(argc, argv)) {
        std::fprintf(stderr, "usage: tcppeer [--net=...] [--set=name=value] [chunk=N] [pause=CS] "
                             "client|send A.B.C.D:PORT N | server PORT N | sink PORT | loop N\n");
        return 2;
    }
    opt.headless = true;
    opt.capture = true;   // the console's output is kept, the keyboard unused
    pc::start(opt);
    v::ps_t ps = v::disable();
    if (v::initialize() != v::OK)
        return 3;
    v::restore(ps);
    v::sysrunning = 1;
    int keeper = v::create(+[] {
        for (;;)
            v::receive();
        return v::OK;
    }, 1024, 1, "keeper", 0);
    v::resume(keeper);
    int jobpid = v::create(job, 8192, 20, "job", 0);
    v::resume(v::create(v::netstart, v::NETSTK, v::NETPRIO, "netstart", 1, jobpid));
    while (!g_done)
        v::idlewait();
    v::disable();
    if (g_status == 0)
        std::printf("%s ok %ld %u %lld\n", g_job, g_bytes, static_cast<unsigned>(g_end - g_start),
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(
                                               g_hend - g_hstart)
                                               .count()));
    else
        std::printf("%s error %d %ld\n", g_job, g_code, g_bytes);
    std::fflush(stdout);
    std::_Exit(g_status);
}
