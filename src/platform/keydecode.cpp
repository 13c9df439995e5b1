// keydecode.cpp - terminal bytes to PC key codes.
//
// A key is the character code, or 256 + the PC scan code for a key without
// one.  Escape sequences are taken from terminfo; everything else is
// decided here: Enter (CR or LF) is 13, Backspace (DEL or ^H) is 8, a lone
// ESC is the Esc key, Ctrl-\ is the Ctrl-Break key, and any other CSI or SS3
// sequence the description does not know is dropped whole rather than typed
// as stray characters.

#include <cstdio>
#include <cstring>
#include <curses.h>
#include <term.h>

#include "platform/keys.h"

namespace pc::host {
namespace {

constexpr unsigned char ESC = 0x1B;

// terminfo capability -> key code.
struct capkey {
    const char *cap;
    int code;
};

const capkey fixedkeys[] = {
    {"kcuu1", 256 + SC_UP},   {"kcud1", 256 + SC_DOWN}, {"kcub1", 256 + SC_LEFT},
    {"kcuf1", 256 + SC_RIGHT}, {"khome", 256 + SC_HOME}, {"kend", 256 + SC_END},
    {"kpp", 256 + SC_PGUP},   {"knp", 256 + SC_PGDN},   {"kich1", 256 + SC_INS},
    {"kdch1", 256 + SC_DEL},  {"kcbt", 256 + SC_BACKTAB}, {"kent", 13},
    {"kf11", 256 + SC_F11},   {"kf12", 256 + SC_F12},
};

// Function-key groups: kfN for N = first .. first+9 are F1..F10 with the
// given scan codes (plain, shifted, with control, with alt: xterm's layout).
struct fgroup {
    int first;
    int scan;
};
const fgroup fgroups[] = {{1, SC_F1}, {13, SC_SHIFTF1}, {25, SC_CTRLF1}, {49, SC_ALTF1}};

}  // namespace

void keydecoder::add(const char *s, int code) {
    std::size_t len = std::strlen(s);
    if (len < 2 || len > sizeof seqs_[0].s || static_cast<unsigned char>(s[0]) != ESC ||
        nseqs_ >= MAXSEQ)
        return;
    for (int i = 0; i < nseqs_; i++)
        if (seqs_[i].len == len && std::memcmp(seqs_[i].s, s, len) == 0)
            return;   // the first meaning stays
    seq &q = seqs_[nseqs_++];
    std::memcpy(q.s, s, len);
    q.len = static_cast<std::uint8_t>(len);
    q.code = code;
}

bool keydecoder::from_terminfo() {
    if (!cur_term)
        return false;
    nseqs_ = 0;
    auto cap = [](const char *name) -> const char * {
        char *s = tigetstr(const_cast<char *>(name));
        return (s == nullptr || s == reinterpret_cast<char *>(-1)) ? nullptr : s;
    };
    for (const capkey &k : fixedkeys)
        if (const char *s = cap(k.cap))
            add(s, k.code);
    for (const fgroup &g : fgroups)
        for (int i = 0; i < 10; i++) {
            char name[8];
            std::snprintf(name, sizeof name, "kf%d", g.first + i);
            if (const char *s = cap(name))
                add(s, 256 + g.scan + i);
        }
    // The other keypad form of every three-byte sequence: ESC O x <-> ESC [ x.
    int n = nseqs_;
    for (int i = 0; i < n; i++) {
        if (seqs_[i].len != 3 || (seqs_[i].s[1] != 'O' && seqs_[i].s[1] != '['))
            continue;
        char alt[4] = {static_cast<char>(ESC), seqs_[i].s[1] == 'O' ? '[' : 'O',
                       static_cast<char>(seqs_[i].s[2]), 0};
        add(alt, seqs_[i].code);
    }
    return true;
}

bool keydecoder::load_current() { return from_terminfo(); }

bool keydecoder::load(const char *termtype) {
    int err = 0;
    TERMINAL *saved = cur_term;
    if (setupterm(const_cast<char *>(termtype), 2, &err) != OK)
        return false;
    bool ok = from_terminfo();
    del_curterm(cur_term);
    set_curterm(saved);
    return ok;
}

std::size_t keydecoder::next(const unsigned char *p, std::size_t n, bool final, int &key) const {
    if (n == 0)
        return 0;
    unsigned char b = p[0];
    if (b == ESC) {
        bool prefix = false;
        for (int i = 0; i < nseqs_; i++) {
            const seq &q = seqs_[i];
            if (q.len <= n && std::memcmp(p, q.s, q.len) == 0) {
                key = q.code;
                return q.len;
            }
            if (q.len > n && std::memcmp(p, q.s, n) == 0)
                prefix = true;
        }
        if (prefix && !final)
            return 0;
        if (n >= 2 && p[1] == '[') {
            // ESC [ parameters intermediates final: a sequence nobody knows.
            std::size_t i = 2;
            while (i < n && p[i] >= 0x30 && p[i] <= 0x3F)
                i++;
            while (i < n && p[i] >= 0x20 && p[i] <= 0x2F)
                i++;
            key = KEY_DROPPED;
            if (i < n)
                return (p[i] >= 0x40 && p[i] <= 0x7E) ? i + 1 : i;
            return final ? n : 0;
        }
        if (n >= 2 && p[1] == 'O') {
            key = KEY_DROPPED;
            if (n >= 3)
                return 3;
            return final ? 2 : 0;
        }
        if (n == 1 && !final)
            return 0;
        key = 27;
        return 1;
    }
    switch (b) {
    case 0x1C:
        key = KEY_CTRLBREAK;
        return 1;
    case 0x7F:
    case 0x08:
        key = 8;
        return 1;
    case '\r':
    case '\n':
        key = 13;
        return 1;
    case 0:
        key = 256 + SC_CTRL2;   // Ctrl-@ has no character on the PC
        return 1;
    default:
        break;
    }
    if (b >= 0x80 && utf8_) {
        std::size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
        if (len == 1) {
            key = KEY_DROPPED;   // a stray continuation byte
            return 1;
        }
        if (n < len && !final)
            return 0;
        std::uint32_t cp = b & (0x3F >> (len - 1));
        std::size_t i = 1;
        for (; i < len && i < n && (p[i] & 0xC0) == 0x80; i++)
            cp = (cp << 6) | (p[i] & 0x3F);
        key = (i == len && cp < 256) ? static_cast<int>(cp) : KEY_DROPPED;
        return i;
    }
    key = b;
    return 1;
}

}  // namespace pc::host
