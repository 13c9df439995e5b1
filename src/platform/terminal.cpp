// terminal.cpp - the PC's screen and keyboard on a real terminal.
//
// Terminal mode (standard input is a terminal): ncurses knows the terminal
// from its terminfo description.  One host thread does all the terminal's
// work, since ncurses may be used by one thread only:
//   - drawing: woken by each screen change (screen.cpp), at most once per
//     frame it copies the cells and draws those that differ from what the
//     terminal shows, then puts the terminal's cursor where the system put
//     the hardware cursor.  Bells ring the terminal's bell.
//   - keys: the terminal is in raw mode; its bytes are decoded into PC key
//     codes (keydecode.cpp) with the sequences of the terminal's own
//     description, and typed into the keyboard buffer.  Ctrl-\ is the
//     Ctrl-Break key.  A lone ESC waits ESC_WAIT for the rest of a sequence.
// The 80 x 25 screen sits in the top-left corner of a larger terminal; a
// smaller one shows a line saying that it needs 80 x 25 until it grows.
// At exit the terminal is restored and the final screen is written out as
// plain text, so the halt messages stay visible (and below them the reason
// of a refused run, which the halt cleared).

#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <langinfo.h>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/keys.h"
#include "platform/termio.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace pc {
namespace {

// The terminal's modes as found at start, for a restore from a signal handler
// (tcsetattr is safe there; ncurses is not).
termios g_origtty;
bool g_savedtty = false;

using clk = std::chrono::steady_clock;

constexpr int FRAME_MS = 10;     // at most one redraw per frame
constexpr int ESC_WAIT_MS = 40;  // how long a lone ESC waits for the rest
constexpr int IDLE_MS = 250;     // how often an idle terminal looks at its size

// Code page 437, the PC's character set: the glyphs of bytes 0-31, and of
// 127-255 (index b - 127).
const char16_t cp437low[32] = {
    u' ',    u'\u263A', u'\u263B', u'\u2665', u'\u2666', u'\u2663', u'\u2660', u'\u2022',
    u'\u25D8', u'\u25CB', u'\u25D9', u'\u2642', u'\u2640', u'\u266A', u'\u266B', u'\u263C',
    u'\u25BA', u'\u25C4', u'\u2195', u'\u203C', u'\u00B6', u'\u00A7', u'\u25AC', u'\u21A8',
    u'\u2191', u'\u2193', u'\u2192', u'\u2190', u'\u221F', u'\u2194', u'\u25B2', u'\u25BC'};
const char16_t cp437high[] =
    u"\u2302"
    u"ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";
static_assert(sizeof cp437high / sizeof cp437high[0] == 129 + 1,
              "cp437high holds bytes 127 to 255 and a terminator");

// PC colour number -> curses colour.
const short pccolour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                           COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

SCREEN *g_scr = nullptr;
bool g_utf8 = false;
int g_colours = 0;               // 0 none, 8 (bright as bold) or 16
int g_wake[2] = {-1, -1};        // screen changes and the stop request
std::atomic<bool> g_stop{false};
std::mutex g_donelock;
std::condition_variable g_donecv;
bool g_done = false;
bool g_restored = false;

host::keydecoder g_dec;
cell g_cells[ROWS * COLS];       // the latest copy of the screen
cell g_shown[ROWS * COLS];       // what the terminal shows
bool g_allstale = true;          // the terminal shows nothing we know of
bool g_small = false;            // showing the "needs 80 x 25" line

wchar_t glyph(std::uint8_t ch) {
    if (ch >= 32 && ch < 127)
        return ch;
    if (!g_utf8)
        return ch == 0 ? L' ' : L'?';
    return ch < 32 ? cp437low[ch] : cp437high[ch - 127];
}

void setup_colours() {
    if (!has_colors() || start_color() == ERR)
        return;
    if (COLORS >= 16 && COLOR_PAIRS >= 129) {
        g_colours = 16;
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < 16; fg++)
                init_pair(static_cast<short>(1 + bg * 16 + fg),
                          static_cast<short>(pccolour[fg & 7] + (fg & 8)), pccolour[bg]);
    } else if (COLOR_PAIRS >= 65) {
        g_colours = 8;
        for (int bg = 0; bg < 8; bg++)
            for (int fg = 0; fg < 8; fg++)
                init_pair(static_cast<short>(1 + bg * 8 + fg), pccolour[fg], pccolour[bg]);
    }
}

// One cell with its attribute: foreground bits 0-2, bright bit 3,
// background bits 4-6, blink bit 7.
void draw_cell(int r, int c, cell x) {
    int fg = x.attr & 7, bg = (x.attr >> 4) & 7;
    bool bright = x.attr & 8, blink = x.attr & 0x80;
    attr_t a = A_NORMAL;
    short pair = 0;
    if (g_colours == 16) {
        pair = static_cast<short>(1 + bg * 16 + fg + (bright ? 8 : 0));
    } else if (g_colours == 8) {
        pair = static_cast<short>(1 + bg * 8 + fg);
        if (bright)
            a |= A_BOLD;
    } else {
        if (bg > fg)
            a |= A_REVERSE;
        if (bright)
            a |= A_BOLD;
    }
    if (blink)
        a |= A_BLINK;
    wchar_t wc[2] = {glyph(x.ch), 0};
    cchar_t cc;
    setcchar(&cc, wc, a, pair, nullptr);
    mvadd_wch(r, c, &cc);
}

// Follow the terminal's size; true when it changed.
bool track_size() {
    winsize ws{};
    if (ioctl(1, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0)
        return false;
    int h, w;
    getmaxyx(stdscr, h, w);
    if (ws.ws_row == h && ws.ws_col == w)
        return false;
    resizeterm(ws.ws_row, ws.ws_col);
    return true;
}

void render() {
    if (track_size())
        g_allstale = true;
    int h, w;
    getmaxyx(stdscr, h, w);
    host::screen_seen();
    int row, col;
    unsigned bells;
    host::screen_snapshot(g_cells, row, col, bells);
    if (h < ROWS || w < COLS) {
        if (!g_small || g_allstale) {
            erase();
            char msg[96];
            std::snprintf(msg, sizeof msg,
                          "Vemo needs a terminal of at least 80 x 25; this one is %d x %d.", w, h);
            mvaddstr(0, 0, msg);
            refresh();
        }
        g_small = true;
        g_allstale = false;
        return;
    }
    if (g_small || g_allstale) {
        erase();
        g_small = false;
        g_allstale = true;
    }
    for (int i = 0; i < ROWS * COLS; i++) {
        if (!g_allstale && std::memcmp(&g_cells[i], &g_shown[i], sizeof(cell)) == 0)
            continue;
        draw_cell(i / COLS, i % COLS, g_cells[i]);
        g_shown[i] = g_cells[i];
    }
    g_allstale = false;
    move(row, col);
    if (bells)
        beep();
    refresh();
}

// Decode what the terminal sent.  pend holds undecided bytes (the start of
// a sequence) between calls; final decides them.
void decode(std::string &pend, bool final) {
    int keys[256] = {};
    std::size_t nk = 0, i = 0;
    while (i < pend.size()) {
        int key = host::KEY_DROPPED;
        std::size_t used = g_dec.next(reinterpret_cast<const unsigned char *>(pend.data()) + i,
                                      pend.size() - i, final, key);
        if (used == 0)
            break;
        i += used;
        if (key == host::KEY_CTRLBREAK) {
            host::kbd_break();
        } else if (key >= 0) {
            keys[nk++] = key;
            if (nk == sizeof keys / sizeof keys[0]) {
                host::kbd_push(keys, nk);
                nk = 0;
            }
        }
    }
    host::kbd_push(keys, nk);
    pend.erase(0, i);
}

void terminal_loop() {
    std::string pend;
    bool input = true;            // the terminal is still there
    bool wanted = true;           // a redraw is due
    clk::time_point last{}, escdeadline{};
    while (!g_stop.load()) {
        auto now = clk::now();
        int timeout = IDLE_MS;
        if (wanted) {
            int since = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count());
            timeout = since >= FRAME_MS ? 0 : FRAME_MS - since;
        }
        if (!pend.empty()) {
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(escdeadline - now).count());
            timeout = std::min(timeout, std::max(left, 0));
        }
        pollfd fds[2] = {{g_wake[0], POLLIN, 0}, {0, POLLIN, 0}};
        int n = poll(fds, input ? 2 : 1, timeout);
        if (n < 0 && errno != EINTR)
            break;
        if (n > 0 && (fds[0].revents & POLLIN)) {
            char buf[64];
            while (::read(g_wake[0], buf, sizeof buf) > 0) {
            }
            wanted = true;
        }
        if (input && n > 0 && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            ssize_t got = ::read(0, buf, sizeof buf);
            if (got > 0) {
                if (pend.empty())
                    escdeadline = clk::now() + std::chrono::milliseconds(ESC_WAIT_MS);
                pend.append(buf, static_cast<std::size_t>(got));
                decode(pend, false);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                input = false;   // hung up: the system halts as at the end of input
                decode(pend, true);
                host::kbd_end();
            }
        }
        if (!pend.empty() && clk::now() >= escdeadline)
            decode(pend, true);
        now = clk::now();
        if (wanted && now - last >= std::chrono::milliseconds(FRAME_MS)) {
            render();
            last = now;
            wanted = false;
        } else if (!wanted && n == 0 && track_size()) {
            g_allstale = true;
            wanted = true;
        }
    }
    render();
    std::lock_guard<std::mutex> g(g_donelock);
    g_done = true;
    g_donecv.notify_all();
}

// The final screen as text, up to its last non-blank row.
void write_final_screen() {
    std::string out;
    int last = -1;
    for (int r = 0; r < ROWS; r++)
        for (int c = 0; c < COLS; c++)
            if (g_cells[r * COLS + c].ch != ' ' && g_cells[r * COLS + c].ch != 0)
                last = r;
    for (int r = 0; r <= last; r++) {
        std::string line;
        for (int c = 0; c < COLS; c++) {
            wchar_t g = glyph(g_cells[r * COLS + c].ch);
            if (g < 0x80) {
                line += static_cast<char>(g);
            } else if (g < 0x800) {
                line += static_cast<char>(0xC0 | (g >> 6));
                line += static_cast<char>(0x80 | (g & 0x3F));
            } else {
                line += static_cast<char>(0xE0 | (g >> 12));
                line += static_cast<char>(0x80 | ((g >> 6) & 0x3F));
                line += static_cast<char>(0x80 | (g & 0x3F));
            }
        }
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line;
        out += '\n';
    }
    std::size_t done = 0;
    while (done < out.size()) {
        ssize_t w = ::write(1, out.data() + done, out.size() - done);
        if (w <= 0)
            break;
        done += static_cast<std::size_t>(w);
    }
}

// Exit hook: stop the terminal thread, restore the terminal, leave the last
// screen behind as text.
void terminal_stop() {
    if (g_restored)
        return;
    g_restored = true;
    g_stop.store(true);
    char b = 1;
    ssize_t r = ::write(g_wake[1], &b, 1);
    (void)r;
    {
        std::unique_lock<std::mutex> g(g_donelock);
        g_donecv.wait_for(g, std::chrono::seconds(2), [] { return g_done; });
    }
    host::screen_notify_fd(-1);
    int row, col;
    unsigned bells;
    host::screen_snapshot(g_cells, row, col, bells);
    endwin();
    write_final_screen();
    // A refused run's reason, which the halt cleared from the screen.
    if (const char *note = host::exit_note()) {
        std::string line = std::string(note) + "\n";
        ssize_t w = ::write(1, line.data(), line.size());
        (void)w;
    }
}

}  // namespace

namespace host {

void terminal_emergency_restore() {
    if (g_savedtty)
        tcsetattr(0, TCSANOW, &g_origtty);
}

bool terminal_start() {
    g_savedtty = tcgetattr(0, &g_origtty) == 0;
    std::setlocale(LC_CTYPE, "");
    g_utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    g_scr = newterm(nullptr, stdout, stdin);
    if (!g_scr) {
        const char *t = std::getenv("TERM");
        std::fprintf(stderr, "vemo: cannot use the terminal \"%s\"; run with --headless\n",
                     t ? t : "");
        return false;
    }
    raw();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);     // the terminal sends the sequences terminfo lists
    curs_set(1);
    setup_colours();
    g_dec.load_current();
    g_dec.set_utf8(g_utf8);
    if (pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) {
        endwin();
        std::fprintf(stderr, "vemo: cannot start the terminal\n");
        return false;
    }
    erase();
    refresh();
    screen_notify_fd(g_wake[1]);
    add_exit_hook(terminal_stop);
    spawn([] { terminal_loop(); });
    return true;
}

}  // namespace host
}  // namespace pc
