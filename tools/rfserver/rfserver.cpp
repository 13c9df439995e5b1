// rfserver - a host file server for the system's remote files.
//
//   rfserver --root DIR [--port 2001] [--listen ADDR] [--allow CIDR]...
//            [--read-only] [-v]
//
// Serves the remote-file wire format over UDP from DIR, on 127.0.0.1 unless
// told otherwise, to the client networks --allow names (every client when
// none is named: on loopback only this host's own programs reach it).  A
// datagram from elsewhere is ignored and logged.  Ends in order on SIGINT
// or SIGTERM.

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "rfs.h"

namespace {

// Runs the UDP service around rfs::server. main reads the options, opens the root directory, binds
// the socket and then waits in one poll loop on the socket and on a descriptor that reports stop
// signals. A datagram is first checked against the allowed networks; those that pass go to handle,
// and a nonempty result is sent back to the sender's address. Requests are answered one at a time,
// so a single pair of buffers serves them all. Bad options exit with status 2, failures to open
// the root or bind the socket with 1.
[[noreturn]] void usage(int status) {
    std::fprintf(status ? stderr : stdout,
                 "usage: rfserver --root DIR [--port PORT] [--listen ADDR] [--allow CIDR]...\n"
                 "                [--read-only] [-v]\n"
                 "  --root DIR     the directory served; no name reaches outside it\n"
                 "  --port PORT    UDP port (default 2001)\n"
                 "  --listen ADDR  address to listen on (default 127.0.0.1)\n"
                 "  --allow CIDR   answer clients in this network (a.b.c.d/n or one\n"
                 "                 address; may be repeated); others are ignored and\n"
                 "                 logged.  Without it every client that reaches the\n"
                 "                 port is answered\n"
                 "  --read-only    refuse every change\n"
                 "  -v             log one line per request on standard error\n");
    std::exit(status);
}

// Accepts both "--port=2001" and "--port 2001". In the second form i is moved on to the value, so
// the caller's loop does not take it for an option. Returns null when argv[i] is a different
// option, and does not return when the value is missing.
const char *valueof(int &i, int argc, char **argv, const char *name) {
    std::size_t n = std::strlen(name);
    // The '=' must follow the name directly, so "--rootdir=x" does not pass for "--root".
    // "--root=" yields an empty string, which still counts as given.
    if (std::strncmp(argv[i], name, n) == 0 && argv[i][n] == '=')
        return argv[i] + n + 1;
    if (std::strcmp(argv[i], name) == 0) {
        if (i + 1 >= argc)
            usage(2);
        return argv[++i];
    }
    return nullptr;
}

// The refusals are logged, but a sender that keeps trying is logged once a
// second, so it cannot fill the log.
void refused(const sockaddr_in &from) {
    static std::uint32_t last = 0;
    static std::time_t when = 0;
    std::time_t now = std::time(nullptr);
    // Only the address is compared, so a sender that changes its port is still held to one line a
    // second.
    if (from.sin_addr.s_addr == last && now == when)
        return;
    last = from.sin_addr.s_addr;
    when = now;
    char who[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
    std::fprintf(stderr, "rfserver: %s:%u is not in an allowed network, ignored\n", who,
                 ntohs(from.sin_port));
}

}  // namespace

int main(int argc, char **argv) {
    const char *root = nullptr, *listen = "127.0.0.1";
    long port = 2001;
    bool readonly = false, verbose = false;
    // Left empty, this lets every client in, as rfs::allowed defines it.
    std::vector<rfs::network> allow;
    for (int i = 1; i < argc; i++) {
        const char *v;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            usage(0);
        else if (std::strcmp(argv[i], "--version") == 0)
            return std::printf("rfserver %s\n", VEMO_VERSION) < 0;
        else if ((v = valueof(i, argc, argv, "--root")))
            root = v;
        else if ((v = valueof(i, argc, argv, "--listen")))
            listen = v;
        else if ((v = valueof(i, argc, argv, "--allow"))) {
            rfs::network n{};
            if (!rfs::parsenetwork(v, n)) {
                std::fprintf(stderr, "rfserver: --allow %s: not a network (a.b.c.d/n)\n", v);
                return 2;
            }
            allow.push_back(n);
        }
        else if ((v = valueof(i, argc, argv, "--port"))) {
            char *end;
            port = std::strtol(v, &end, 10);
            // Trailing characters such as in "20x" leave *end nonzero. An empty value converts to
            // 0 and an overlong one to the largest long, so the range test catches both.
            if (*end || port < 1 || port > 65535)
                usage(2);
        } else if (std::strcmp(argv[i], "--read-only") == 0)
            readonly = true;
        else if (std::strcmp(argv[i], "-v") == 0)
            verbose = true;
        else
            usage(2);
    }
    if (!root)
        usage(2);
    // O_PATH is enough, because the descriptor serves only as the starting point for lookups
    // beneath it; the directory is not read through it.
    int rootfd = open(root, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (rootfd < 0) {
        std::fprintf(stderr, "rfserver: %s: %s\n", root, std::strerror(errno));
        return 1;
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, listen, &sa.sin_addr) != 1) {
        std::fprintf(stderr, "rfserver: %s: not an IPv4 address\n", listen);
        return 2;
    }
    if (allow.empty() && !rfs::loopback(ntohl(sa.sin_addr.s_addr)))
        std::fprintf(stderr,
                     "rfserver: warning: every host that reaches %s:%ld may read, write and "
                     "remove files under %s; name the client networks with --allow CIDR\n",
                     listen, port, root);
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0) {
        std::fprintf(stderr, "rfserver: %s:%ld: %s\n", listen, port, std::strerror(errno));
        return 1;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // The signals have to be blocked before they can be collected through signalfd; left
    // unblocked, their default action would end the process before the cleanup below main's loop.
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    int sfd = signalfd(-1, &stop, SFD_CLOEXEC);
    if (verbose)
        std::fprintf(stderr, "rfserver: serving %s on %s:%ld%s\n", root, listen, port,
                     readonly ? " read-only" : "");

    rfs::server srv(rootfd, readonly);
    // reply has the MAXMSG bytes that handle expects of its caller: a header of 88 and up to 512
    // of data, 600 in all.
    std::uint8_t req[rfs::MAXMSG + 1], reply[rfs::MAXMSG];
    pollfd pf[2] = {{sock, POLLIN, 0}, {sfd, POLLIN, 0}};
    for (;;) {
        // The timeout of -1 waits without limit. An interrupted wait is simply repeated, and any
        // other error ends the service.
        if (poll(pf, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        // Looked at before the socket, so a steady stream of requests cannot put off the stop. The
        // signal is not read from sfd, since the loop ends here anyway.
        if (pf[1].revents)
            break;
        sockaddr_in from{};
        socklen_t fl = sizeof from;
        ssize_t n = recvfrom(sock, req, sizeof req, 0, reinterpret_cast<sockaddr *>(&from), &fl);
        // A failed receive concerns one datagram only, so the loop goes on.
        if (n < 0)
            continue;
        // Checked before handle, so a client outside the networks causes no file access and gets
        // no reply. allowed wants host byte order, hence ntohl.
        if (!rfs::allowed(allow, ntohl(from.sin_addr.s_addr))) {
            refused(from);
            continue;
        }
        std::string line;
        // A result of 0 means that the datagram was no request; line then stays empty, and the log
        // shows a fixed text in its place.
        std::size_t r = srv.handle(req, static_cast<std::size_t>(n), reply, verbose ? &line : nullptr);
        if (verbose) {
            char who[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, &from.sin_addr, who, sizeof who);
            std::fprintf(stderr, "%s:%u %s\n", who, ntohs(from.sin_port),
                         r ? line.c_str() : "(not a request, dropped)");
        }
        // No retry follows a failed send: UDP may lose a reply in any case, and the server holds
        // nothing that would need undoing.
        if (r)
            sendto(sock, reply, r, 0, reinterpret_cast<sockaddr *>(&from), fl);
    }
    if (verbose)
        std::fprintf(stderr, "rfserver: stopped\n");
    close(sock);
    close(rootfd);
    return 0;
}
