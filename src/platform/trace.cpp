// trace.cpp - the timeline recorder behind trace.h, and its writer.
//
// Events go into a ring of fixed size allocated at start; a full ring
// overwrites its oldest events and counts them.  Each process creation opens
// a track of its own (a pid is reused, a track never is); the tracks' names
// live beside the ring, so a process whose creation was overwritten keeps
// its name.  The writer runs at halt, as ordinary code on the kernel thread
// (dos_exit), never in a signal handler.
//
// Time stamps: in real and scaled time the processor's time-stamp counter,
// converted to nanoseconds since the start against the monotonic clock when
// the file is written; in virtual time the virtual clock itself (the timer
// interrupts seen, 54925416 ns each) plus one microsecond per event within
// the tick, so that the same session gives the same file.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "platform/host.h"
#include "platform/trace.h"

namespace pc::trace {

bool on = false;

namespace {

enum kind : std::uint8_t { K_SWITCH, K_CREATE, K_DIE, K_INTRIN, K_INTROUT, K_SEMWAIT,
                           K_SEMSIGNAL, K_SEND, K_FRAMEIN, K_FRAMEOUT, K_TCP };

// One event: 16 bytes, four to a cache line (the ring's stores are the
// recorder's main cost).  a and b are tracks (NOTRACK for none), or a
// vector, a frame length, a tcb and its two states' name numbers; arg a
// semaphore, a pid or a frame type.
struct event {
    std::uint64_t ts;
    std::uint16_t a, b, arg;
    std::uint8_t kind, why;
};
static_assert(sizeof(event) == 16);

// Tracks are numbered 0..65534 in creation order; after that many
// creations the numbers (and the names kept for them) are used again.
constexpr std::uint16_t NOTRACK = 0xFFFF;
constexpr std::size_t MAXTRACKS = NOTRACK;
const char *g_tcpnames[256];   // the TCP states' names, numbered as first seen
int g_ntcpnames = 0;

constexpr long long TICK_NS = 54925416;
constexpr int NPIDS = 64;

std::vector<event> g_ring;         // a power of two in size
event *g_slots = nullptr;          // g_ring's data
std::uint64_t g_mask = 0;          // its size - 1
std::uint64_t g_next = 0;          // events recorded, dropped ones included
std::vector<std::string> g_tracks; // track -> process name
std::vector<int> g_trackpid;       // track -> pid
std::uint16_t g_track[NPIDS];      // pid -> its current track
std::size_t g_ntracks = 0;         // creations so far
const std::uint32_t *g_kswitches = nullptr;
const char *g_vecname[256];
std::string g_path;

bool g_virtual = false;
std::uint64_t g_vtick = 0, g_vstep = 0;
std::uint64_t g_tsc0 = 0;
std::chrono::steady_clock::time_point g_t0;

inline std::uint64_t stamp_raw() {
#if defined(__x86_64__) || defined(__i386__)
    return __rdtsc();
#else
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now().time_since_epoch()).count());
#endif
}

std::uint64_t g_last = 0;   // the last clock reading (real time)

// put: the next slot.  In real time only events with stamp read the clock:
// reading it costs about as much as a switch, so the frequent instants
// (semaphores, messages) take the last reading plus one count each, which
// keeps their order and their slice but not their place within it.
inline event &put(std::uint8_t k, bool stamp = true) {
    event &e = g_slots[g_next++ & g_mask];
    if (g_virtual) {
        long long within = static_cast<long long>(g_vstep++) * 1000;
        if (within >= TICK_NS)
            within = TICK_NS - 1;
        e.ts = g_vtick * TICK_NS + static_cast<std::uint64_t>(within);
    } else {
        e.ts = stamp ? (g_last = stamp_raw()) : ++g_last;
    }
    e.kind = k;
    return e;
}

inline std::uint16_t track_of(int pid) { return pid >= 0 && pid < NPIDS ? g_track[pid] : NOTRACK; }

int tcpname(const char *s) {
    for (int i = 0; i < g_ntcpnames; i++)
        if (g_tcpnames[i] == s)
            return i;
    if (g_ntcpnames == 255)
        return 255;
    g_tcpnames[g_ntcpnames] = s;
    return g_ntcpnames++;
}

}  // namespace

void rec_switch(int from, int to, why w, int sem) {
    event &e = put(K_SWITCH);
    e.a = track_of(from);
    e.b = track_of(to);
    e.why = static_cast<std::uint8_t>(w);
    e.arg = static_cast<std::uint16_t>(sem);
}

void rec_create(int pid, const char *name) {
    if (pid < 0 || pid >= NPIDS)
        return;
    std::string n;
    for (int i = 0; i < 9 && name && name[i]; i++)
        n += name[i];
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    std::size_t t = g_ntracks++ % MAXTRACKS;
    if (t == g_tracks.size()) {
        g_tracks.push_back(n);
        g_trackpid.push_back(pid);
    } else {
        g_tracks[t] = n;
        g_trackpid[t] = pid;
    }
    g_track[pid] = static_cast<std::uint16_t>(t);
    event &e = put(K_CREATE);
    e.a = g_track[pid];
    e.arg = static_cast<std::uint16_t>(pid);
}

void rec_die(int pid) {
    event &e = put(K_DIE);
    e.a = track_of(pid);
    e.arg = static_cast<std::uint16_t>(pid);
}

void rec_intr(int vector, bool entry) {
    if (entry && g_virtual && vector == VEC_TIMER) {
        g_vtick++;
        g_vstep = 0;
    }
    event &e = put(entry ? K_INTRIN : K_INTROUT);
    e.a = static_cast<std::uint16_t>(vector);
}

void rec_semwait(int pid, int sem, bool blocks) {
    event &e = put(K_SEMWAIT, false);
    e.a = track_of(pid);
    e.arg = static_cast<std::uint16_t>(sem);
    e.why = blocks;
}

void rec_semsignal(int pid, int sem, int woken) {
    event &e = put(K_SEMSIGNAL, false);
    e.a = track_of(pid);
    e.b = track_of(woken);
    e.arg = static_cast<std::uint16_t>(sem);
}

void rec_send(int pid, int to, bool woken) {
    event &e = put(K_SEND, false);
    e.a = track_of(pid);
    e.b = track_of(to);
    e.why = woken;
}

void rec_frame(bool out, int type, int len) {
    event &e = put(out ? K_FRAMEOUT : K_FRAMEIN);
    e.a = static_cast<std::uint16_t>(len);
    e.arg = static_cast<std::uint16_t>(type);
}

void rec_tcpstate(int tcb, const char *from, const char *to) {
    event &e = put(K_TCP);
    e.a = static_cast<std::uint16_t>(tcb);
    e.b = static_cast<std::uint16_t>(tcpname(from) | tcpname(to) << 8);
}

void set_switch_counter(const std::uint32_t *counter) { g_kswitches = counter; }

void record_start(std::size_t events) {
    on = false;
    std::size_t n = 16;
    while (n < events && n < (std::size_t(1) << 30))
        n <<= 1;
    g_ring.assign(n, event{});
    g_slots = g_ring.data();
    g_mask = n - 1;
    g_next = 0;
    g_tracks.clear();
    g_trackpid.clear();
    g_ntracks = 0;
    g_tracks.reserve(256);
    g_trackpid.reserve(256);
    for (std::uint16_t &t : g_track)
        t = NOTRACK;
    if (!g_vecname[VEC_TIMER])
        g_vecname[VEC_TIMER] = "timer";
    if (!g_vecname[VEC_KEYBOARD])
        g_vecname[VEC_KEYBOARD] = "keyboard";
    if (!g_vecname[VEC_CTRLBREAK])
        g_vecname[VEC_CTRLBREAK] = "ctrl-break";
    g_t0 = std::chrono::steady_clock::now();
    g_tsc0 = g_last = stamp_raw();
    on = true;
}

void record_stop() { on = false; }

std::uint64_t recorded() { return g_next; }

void name_vector(int vector, const char *name) {
    if (vector >= 0 && vector < 256)
        g_vecname[vector] = name;
}

}  // namespace pc::trace

namespace pc::host {

namespace {

using namespace pc::trace;

constexpr int TID_INTR = 1, TID_NET = 2, TID_TCP = 3, TID_PROC = 10;

const char *reason(std::uint8_t w, std::int32_t sem, char *buf, std::size_t n) {
    switch (static_cast<why>(w)) {
    case why::preempted: return "preempted";
    case why::semaphore: std::snprintf(buf, n, "blocked on semaphore %d", static_cast<int>(sem)); return buf;
    case why::message: return "waits for a message";
    case why::slept: return "slept";
    case why::suspended: return "suspended";
    case why::died: return "died";
    }
    return "preempted";
}

// The writer's output: one event object per line, comma-separated.
class writer {
public:
    explicit writer(std::FILE *f) : f_(f) {}
    void begin() { std::fputs("{\"traceEvents\":[\n", f_); }
    // An event's opening: phase, name, track, time; the caller adds the rest
    // and closes it with end().
    void open(const char *ph, const std::string &name, int tid, std::uint64_t ns) {
        std::fputs(first_ ? "" : ",\n", f_);
        first_ = false;
        std::fprintf(f_, "{\"ph\":\"%s\",\"name\":", ph);
        str(name);
        std::fprintf(f_, ",\"pid\":1,\"tid\":%d,\"ts\":", tid);
        stamp(ns);
    }
    void end() { std::fputc('}', f_); }
    void stamp(std::uint64_t ns) {
        std::fprintf(f_, "%llu.%03llu", static_cast<unsigned long long>(ns / 1000),
                     static_cast<unsigned long long>(ns % 1000));
    }
    void str(const std::string &s) {
        std::fputc('"', f_);
        for (unsigned char c : s) {
            if (c == '"' || c == '\\')
                std::fprintf(f_, "\\%c", c);
            else if (c < 0x20 || c >= 0x7f)
                std::fprintf(f_, "\\u%04x", c);
            else
                std::fputc(c, f_);
        }
        std::fputc('"', f_);
    }
    void instant(const std::string &name, int tid, std::uint64_t ns) {
        open("i", name, tid, ns);
        std::fputs(",\"s\":\"t\"", f_);
    }
    void meta(const char *what, int tid, const std::string &name, int sort) {
        std::fputs(first_ ? "" : ",\n", f_);
        first_ = false;
        std::fprintf(f_, "{\"ph\":\"M\",\"name\":\"%s\",\"pid\":1,\"tid\":%d,\"args\":{\"name\":", what, tid);
        str(name);
        std::fputs("}}", f_);
        if (sort >= 0)
            std::fprintf(f_, ",\n{\"ph\":\"M\",\"name\":\"thread_sort_index\",\"pid\":1,\"tid\":%d,"
                             "\"args\":{\"sort_index\":%d}}", tid, sort);
    }
    std::FILE *file() { return f_; }

private:
    std::FILE *f_;
    bool first_ = true;
};

const char *tcpstate_name(int n) { return n < g_ntcpnames && g_tcpnames[n] ? g_tcpnames[n] : "?"; }

std::string vector_name(int v) {
    if (v >= 0 && v < 256 && g_vecname[v])
        return g_vecname[v];
    return "irq " + std::to_string(v);
}

}  // namespace

bool trace_start(const char *path, std::size_t events, bool virt) {
    g_path = path;
    g_virtual = virt;
    record_start(events);
    return true;
}

void trace_write() {
    if (!on)
        return;
    on = false;
    std::FILE *f = std::fopen(g_path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "cannot write trace %s: %s\n", g_path.c_str(), std::strerror(errno));
        return;
    }
    // Real time: time-stamp counter to nanoseconds since the start.
    double nsper = 1.0;
    if (!g_virtual) {
        std::uint64_t tsc1 = stamp_raw();
        double ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                            std::chrono::steady_clock::now() - g_t0).count());
#if defined(__x86_64__) || defined(__i386__)
        nsper = tsc1 > g_tsc0 ? ns / static_cast<double>(tsc1 - g_tsc0) : 1.0;
#else
        (void)ns;
        (void)tsc1;
#endif
    }
    auto nsof = [&](const event &e) -> std::uint64_t {
        if (g_virtual)
            return e.ts;
        return e.ts > g_tsc0 ? static_cast<std::uint64_t>(static_cast<double>(e.ts - g_tsc0) * nsper) : 0;
    };

    std::size_t size = g_ring.size();
    std::uint64_t first = g_next > size ? g_next - size : 0;
    std::size_t ntracks = g_tracks.size();
    std::vector<std::uint64_t> since(ntracks, 0);
    std::vector<long long> flow(ntracks, -1);
    bool sinceset = false;
    long long flows = 0;
    unsigned long long switches = 0;
    int cur = -1;
    std::uint64_t last = 0;
    char buf[64];

    writer w(f);
    w.begin();
    w.meta("process_name", 0, "vemo", -1);
    w.meta("thread_name", TID_INTR, "interrupts", 0);
    w.meta("thread_name", TID_NET, "network frames", 1);
    w.meta("thread_name", TID_TCP, "TCP states", 2);
    for (std::size_t t = 0; t < ntracks; t++)
        w.meta("thread_name", TID_PROC + static_cast<int>(t),
               g_tracks[t] + " (pid " + std::to_string(g_trackpid[t]) + ")", 10 + static_cast<int>(t));

    auto tname = [&](int t) { return t >= 0 ? g_tracks[static_cast<std::size_t>(t)] : std::string("?"); };
    for (std::uint64_t i = first; i < g_next; i++) {
        const event &ev = g_ring[i % size];
        // The event with its tracks as indexes (-1 none).
        struct {
            int a, b, arg;
            std::uint8_t kind, why;
        } e{ev.a, ev.b, ev.arg, ev.kind, ev.why};
        bool tracked = ev.kind != K_INTRIN && ev.kind != K_INTROUT && ev.kind != K_FRAMEIN &&
                       ev.kind != K_FRAMEOUT && ev.kind != K_TCP;
        if (tracked) {
            e.a = ev.a == NOTRACK || ev.a >= ntracks ? -1 : ev.a;
            e.b = ev.b == NOTRACK || ev.b >= ntracks ? -1 : ev.b;
        }
        std::uint64_t t = nsof(ev);
        if (!sinceset) {
            std::fill(since.begin(), since.end(), t);
            sinceset = true;
        }
        last = t;
        switch (e.kind) {
        case K_SWITCH:
            switches++;
            // A wait that blocks is recorded by its switch alone.
            if (e.a >= 0 && static_cast<why>(e.why) == why::semaphore) {
                w.instant("semwait " + std::to_string(e.arg), TID_PROC + e.a, t);
                std::fputs(",\"args\":{\"blocks\":true}", w.file());
                w.end();
            }
            if (e.a >= 0) {
                w.open("X", tname(e.a), TID_PROC + e.a, since[static_cast<std::size_t>(e.a)]);
                std::fputs(",\"dur\":", w.file());
                w.stamp(t - since[static_cast<std::size_t>(e.a)]);
                std::fputs(",\"args\":{\"out\":", w.file());
                w.str(reason(e.why, e.arg, buf, sizeof buf));
                std::fputs(",\"to\":", w.file());
                w.str(tname(e.b));
                std::fputc('}', w.file());
                w.end();
            }
            if (e.b >= 0) {
                since[static_cast<std::size_t>(e.b)] = t;
                if (long long id = flow[static_cast<std::size_t>(e.b)]; id >= 0) {
                    w.open("f", "wake", TID_PROC + e.b, t);
                    std::fprintf(w.file(), ",\"cat\":\"wake\",\"id\":%lld,\"bp\":\"e\"", id);
                    w.end();
                    flow[static_cast<std::size_t>(e.b)] = -1;
                }
            }
            cur = e.b;
            break;
        case K_CREATE:
            if (e.a >= 0) {
                w.instant("create", TID_PROC + e.a, t);
                std::fprintf(w.file(), ",\"args\":{\"pid\":%d}", static_cast<int>(e.arg));
                w.end();
            }
            break;
        case K_DIE:
            if (e.a >= 0) {
                w.instant("die", TID_PROC + e.a, t);
                w.end();
            }
            break;
        case K_INTRIN:
        case K_INTROUT:
            w.instant(vector_name(e.a) + (e.kind == K_INTRIN ? "" : " return"), TID_INTR, t);
            std::fprintf(w.file(), ",\"args\":{\"vector\":%d}", static_cast<int>(e.a));
            w.end();
            break;
        case K_SEMWAIT:
            if (e.a >= 0) {
                w.instant("semwait " + std::to_string(e.arg), TID_PROC + e.a, t);
                std::fprintf(w.file(), ",\"args\":{\"blocks\":%s}", e.why ? "true" : "false");
                w.end();
            }
            break;
        case K_SEMSIGNAL:
        case K_SEND:
            if (e.a >= 0) {
                bool sig = e.kind == K_SEMSIGNAL;
                w.instant(sig ? "semsignal " + std::to_string(e.arg) : "send to " + tname(e.b),
                          TID_PROC + e.a, t);
                w.end();
                bool wakes = e.b >= 0 && (sig || e.why);
                if (wakes) {
                    w.open("s", "wake", TID_PROC + e.a, t);
                    std::fprintf(w.file(), ",\"cat\":\"wake\",\"id\":%lld", flows);
                    w.end();
                    flow[static_cast<std::size_t>(e.b)] = flows++;
                }
            }
            break;
        case K_FRAMEIN:
        case K_FRAMEOUT:
            std::snprintf(buf, sizeof buf, "frame %s %04x %d bytes", e.kind == K_FRAMEIN ? "in" : "out",
                          static_cast<unsigned>(e.arg) & 0xFFFF, static_cast<int>(e.a));
            w.instant(buf, TID_NET, t);
            w.end();
            break;
        case K_TCP:
            std::snprintf(buf, sizeof buf, "tcb %d: %s -> %s", e.a, tcpstate_name(e.b & 0xFF),
                          tcpstate_name(e.b >> 8));
            w.instant(buf, TID_TCP, t);
            w.end();
            break;
        }
    }
    if (cur >= 0) {
        w.open("X", tname(cur), TID_PROC + cur, since[static_cast<std::size_t>(cur)]);
        std::fputs(",\"dur\":", w.file());
        w.stamp(last - since[static_cast<std::size_t>(cur)]);
        std::fputs(",\"args\":{\"out\":\"running at halt\"}", w.file());
        w.end();
    }
    std::fprintf(f, "\n],\n\"displayTimeUnit\":\"ns\",\n\"otherData\":{\"clock\":\"%s\",\"events\":%llu,"
                    "\"dropped\":%llu,\"switches\":%llu",
                 g_virtual ? "virtual" : "real", static_cast<unsigned long long>(g_next - first),
                 static_cast<unsigned long long>(first), switches);
    if (g_kswitches)
        std::fprintf(f, ",\"kernel_switches\":%u", *g_kswitches);
    std::fputs("}}\n", f);
    bool bad = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || bad)
        std::fprintf(stderr, "cannot write trace %s: %s\n", g_path.c_str(), std::strerror(errno));
    if (first > 0)
        std::fprintf(stderr, "trace: the ring of %zu events was full; the oldest %llu were dropped\n",
                     size, static_cast<unsigned long long>(first));
}

}  // namespace pc::host
