// Fuzz the remote-login output filter (any byte stream from a peer) on a
// bounded model screen, and the TFTP packet check.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "net/apps/apps_local.h"

namespace v = vemo;

namespace {

struct screen final : v::rlscreen {
    int c = 0, r = 0;
    void putc(char) override { c = c + 1 < 80 ? c + 1 : 0; }
    void clear() override { c = r = 0; }
    void color(const char *a) override {
        if (!a)
            std::abort();
    }
    void gotoxy(int col, int row) override {
        if (col >= 0 && row >= 0 && col < 80 && row < 24)
            c = col, r = row;
    }
    void eol() override {}
    void eos() override {}
    int col() override { return c; }
    int row() override { return r; }
};

struct bytes final : v::rlsource {
    const std::uint8_t *p;
    std::size_t n, at = 0;
    bytes(const std::uint8_t *d, std::size_t s) : p(d), n(s) {}
    int next() override { return at < n ? p[at++] : -1; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    screen s;
    bytes b(data, size);
    v::rlfilter(b, s);
    if (b.at != size || s.c < 0 || s.r < 0 || s.c >= 80 || s.r >= 24)
        std::abort();   // the filter reads everything and keeps the cursor inside
    char pkt[600];
    std::size_t n = size < 516 ? size : 516;
    std::memcpy(pkt, data, n);
    pkt[n] = '\0';
    const char *err = nullptr;
    int r = v::tftpcheck(pkt, static_cast<int>(n), v::TFTP_DATA, 1, &err);
    if (r <= -100 && err && (err < pkt || err > pkt + n))
        std::abort();
    return 0;
}
