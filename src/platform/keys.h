// keys.h - turning the bytes a terminal (or a headless script) sends into
// the keyboard firmware's key codes.  Not for use outside src/platform/.
//
// The escape sequences come from a terminfo description: the terminal's own
// in terminal mode, xterm's in headless mode (so a script sends F-keys as
// the usual terminal sequences).  Each cursor-style sequence is also known in
// its other form (ESC O x and ESC [ x), because a terminal sends one or the
// other depending on its keypad mode.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pc::host {

// What a decoded key may also be besides a key code (>= 0).
inline constexpr int KEY_DROPPED = -1;    // bytes to throw away (an unknown sequence)
inline constexpr int KEY_CTRLBREAK = -2;  // the terminal's Ctrl-Break key (Ctrl-\)

// PC scan codes of the keys without a character.
inline constexpr int SC_F1 = 0x3B, SC_SHIFTF1 = 0x54, SC_CTRLF1 = 0x5E, SC_ALTF1 = 0x68,
                     SC_F11 = 0x85, SC_F12 = 0x86, SC_HOME = 0x47, SC_UP = 0x48,
                     SC_PGUP = 0x49, SC_LEFT = 0x4B, SC_RIGHT = 0x4D, SC_END = 0x4F,
                     SC_DOWN = 0x50, SC_PGDN = 0x51, SC_INS = 0x52, SC_DEL = 0x53,
                     SC_BACKTAB = 0x0F, SC_CTRL2 = 0x03;

class keydecoder {
public:
    // Learn the key sequences of the terminfo description now set up
    // (cur_term), or of the named terminal type.  False when the type is
    // unknown; the decoder then knows no sequences but still decodes plain
    // bytes and the lone Esc.
    bool load_current();
    bool load(const char *termtype);

    // Multi-byte UTF-8 characters are decoded to Latin-1 codes (terminal
    // mode in a UTF-8 locale); otherwise bytes above 127 are codes as they are.
    void set_utf8(bool on) { utf8_ = on; }

    // Decode the first key of p[0..n).  Returns the bytes it takes and sets
    // key to a key code, KEY_DROPPED or KEY_CTRLBREAK.  Returns 0 when the
    // bytes are the start of a longer sequence and more may still come
    // (final false); with final true every byte is decided.
    std::size_t next(const unsigned char *p, std::size_t n, bool final, int &key) const;

private:
    struct seq {
        unsigned char s[15];
        std::uint8_t len;
        int code;
    };
    void add(const char *s, int code);
    bool from_terminfo();

    static constexpr int MAXSEQ = 160;
    seq seqs_[MAXSEQ];
    int nseqs_ = 0;
    bool utf8_ = false;
};

}  // namespace pc::host
