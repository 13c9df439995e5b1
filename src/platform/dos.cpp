// dos.cpp - the DOS services: the memory block, the calendar clock, program
// exit, and the real-mode address model.
//
// The arena DOS gives is a host block whose paragraphs are numbered from
// ARENASEG up to just under 1 MiB, the way the paragraphs above a loaded
// program were numbered on the PC.  Pointers into it print as their block's
// segment and offset; the program's own data prints relative to its data
// segment.

#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <sys/mman.h>
#include <unistd.h>

#include "platform/host.h"

extern "C" char __data_start[];   // the program's data and bss, from the linker
extern "C" char _end[];
extern "C" char __executable_start[];
extern "C" char etext[];

namespace pc {
namespace {

char *g_arena = nullptr;
bool g_givenback = false;
std::uint16_t g_arenaparas = 0;
bool g_fixed = false;
dosdate g_fixdate;
dostime g_fixtime;

constexpr std::uint16_t TOPPARA = 0xFFFF;   // memend can be no higher

// The paragraphs DOS has free: everything from ARENASEG up, or fewer when
// the site setting "dosmem" (bytes) says so.
std::size_t freeparas() {
    std::size_t most = TOPPARA - ARENASEG;
    const char *s = setting("dosmem", nullptr);
    if (!s)
        return most;
    std::size_t paras = std::strtoul(s, nullptr, 10) / 16;
    return paras < most ? paras : most;
}

}  // namespace

// The block stays mapped after it has been given back: processes that are
// still winding down after a halt may touch their stack blocks, and a later
// run in the same host process (the unit tests) gets the same block again.
dosblock dos_alloc(std::uint32_t bytes) {
    dosblock b;
    std::size_t paras = (std::size_t(bytes) + 15) / 16;
    std::size_t most = TOPPARA - ARENASEG;
    if (paras == 0 || paras > freeparas())
        return b;   // DOS has no block that large
    if (g_arena && !g_givenback)
        return b;   // DOS has nothing left to give
    if (!g_arena) {
        // Fresh anonymous pages read as zero and cost no memory until the
        // system writes them, so an idle machine keeps only what it used.
        void *m = mmap(nullptr, (most * 16 + 4095) & ~std::size_t(4095), PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return b;
        g_arena = static_cast<char *>(m);
    } else {
        std::memset(g_arena, 0, paras * 16);   // a block given back and handed out again
    }
    g_givenback = false;
    g_arenaparas = static_cast<std::uint16_t>(paras);
    b.mem = g_arena;
    b.para = ARENASEG;
    b.paras = g_arenaparas;
    return b;
}

dosblock dos_allocmax() { return dos_alloc(static_cast<std::uint32_t>(freeparas() * 16)); }

void dos_free(const dosblock &b) {
    if (b.mem && b.mem == g_arena)
        g_givenback = true;
}

void set_fixed_clock(const dosdate &d, const dostime &t) {
    g_fixed = true;
    g_fixdate = d;
    g_fixtime = t;
}

namespace {

std::tm now_tm() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

}  // namespace

dosdate dos_getdate() {
    if (g_fixed)
        return g_fixdate;
    std::tm tm = now_tm();
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

dostime dos_gettime() {
    if (g_fixed)
        return g_fixtime;
    std::tm tm = now_tm();
    return {tm.tm_hour, tm.tm_min, tm.tm_sec};
}

namespace {
int g_refusedstatus = 0;          // end_refused: the status of a refused run
const char *g_refusednote = nullptr;
}  // namespace

void end_refused(const char *text) {
    g_refusedstatus = 1;
    g_refusednote = text;
}

const char *host::exit_note() { return g_refusednote; }

void halt_exit(int status) {
    if (int sig = host::halt_signal(); sig != 0)
        status = 128 + sig;
    dos_exit(status);
}

void dos_exit(int status) {
    cli();
    if (int sig = host::halt_signal(); sig != 0 && status == 0)
        status = 128 + sig;   // a halt a host signal asked for says so
    if (status == 0)
        status = g_refusedstatus;
    timer_stop();
    if (opts().screendump)
        host::screen_dump(opts().screendump);
    host::trace_write();
    host::run_exit_hooks();
    drain_output();
    if (opts().capture) {
        // A test's kept output would be lost with the program: hand it to
        // standard error, where a death test can read it.
        std::string kept = take_output();
        if (::write(2, kept.data(), kept.size()) < 0) {
        }
    }
    _exit(status);
}

farptr far(const void *p) {
    auto c = static_cast<const char *>(p);
    if (!c)
        return {0, 0};
    if (g_arena && c >= g_arena && c < g_arena + std::size_t(g_arenaparas) * 16) {
        std::uint32_t lin = std::uint32_t(ARENASEG) * 16 + std::uint32_t(c - g_arena);
        return {static_cast<std::uint16_t>(lin >> 4), static_cast<std::uint16_t>(lin & 15)};
    }
    if (c >= __data_start && c < _end)
        return {DATASEG, static_cast<std::uint16_t>((c - __data_start) & 0xFFFF)};
    if (c >= __executable_start && c < etext)
        return {CODESEG, static_cast<std::uint16_t>((c - __executable_start) & 0xFFFF)};
    return {0, static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(c) & 0xFFFF)};
}

std::uint32_t linear(const void *p) {
    farptr f = far(p);
    return std::uint32_t(f.seg) * 16 + f.off;
}

void *para_to_ptr(std::uint16_t para) {
    if (!g_arena || para < ARENASEG || para >= ARENASEG + g_arenaparas)
        return nullptr;
    return g_arena + std::size_t(para - ARENASEG) * 16;
}

std::uint16_t ptr_to_para(const void *p) {
    auto c = static_cast<const char *>(p);
    if (!g_arena || c < g_arena || c >= g_arena + std::size_t(g_arenaparas) * 16)
        return 0;
    return static_cast<std::uint16_t>(ARENASEG + (c - g_arena) / 16);
}

}  // namespace pc
