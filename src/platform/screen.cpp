// screen.cpp - the 80 x 25 text screen and the video firmware's services.
//
// The cell array is the screen memory: the teletype, cursor, scroll and
// write-character services change it, and the editor writes into it
// directly.  In terminal mode a host thread draws the changed cells
// (terminal.cpp); every change pokes it through a descriptor, once until it
// has looked.  In headless mode the teletype stream also goes to standard
// output as plain text (a carriage return before a line feed is dropped),
// written by a host thread so that a slow reader never stops the system.
//
// The services run on the kernel thread with interrupts masked and hold
// g_celllock while they change the cells, so the terminal thread's copy is
// consistent; direct writes are seen at the next copy after screen_changed.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unistd.h>

#include "platform/host.h"
#include "platform/termio.h"

namespace pc {
namespace {

cell g_cells[ROWS * COLS];
int g_row = 0, g_col = 0;
std::mutex g_celllock;             // the cells and the cursor, against the terminal's copy
unsigned g_bells = 0;              // bells rung, under g_celllock
bool g_placed = false;             // the cursor was last placed, not advanced by the teletype
std::atomic<int> g_notifyfd{-1};
std::atomic<bool> g_unseen{false}; // a change the terminal thread has not looked at

void notify() {
    int fd = g_notifyfd.load(std::memory_order_relaxed);
    if (fd >= 0 && !g_unseen.exchange(true)) {
        char b = 1;
        ssize_t r = ::write(fd, &b, 1);
        (void)r;   // a full pipe already holds a wake-up
    }
}

std::mutex g_outlock;
std::condition_variable g_outcv;
std::string g_out;          // waiting to be written to standard output
std::string g_captured;     // kept for a test (options.capture)
bool g_writer = false;
bool g_writing = false;
bool g_pendingcr = false;

void clear_cells(int top, int left, int bottom, int right, int attr) {
    for (int r = top; r <= bottom; r++)
        for (int c = left; c <= right; c++)
            g_cells[r * COLS + c] = {' ', static_cast<std::uint8_t>(attr)};
}

void scroll_screen() {
    std::memmove(g_cells, g_cells + COLS, sizeof(cell) * COLS * (ROWS - 1));
    clear_cells(ROWS - 1, 0, ROWS - 1, COLS - 1, 7);
}

// The teletype's text is staged on the kernel thread and handed to the
// writer thread in batches: when STAGEMAX bytes have gathered, and whenever
// the system waits, takes an interrupt or ends (host::out_flush).  The
// writer is woken only when its queue goes from empty to not empty.
std::string g_stage;                 // kernel thread only, masked
constexpr std::size_t STAGEMAX = 32768;

// Queue text for standard output (or the test capture).  Masked, so no
// process switch can happen while the lock is held.
void emit(const char *s, std::size_t n) {
    host::masked m;
    std::lock_guard<std::mutex> g(g_outlock);
    if (opts().capture) {
        g_captured.append(s, n);
        return;
    }
    bool was_empty = g_out.empty();
    g_out.append(s, n);
    if (was_empty)
        g_outcv.notify_one();
}

void stage(const char *s, std::size_t n) {
    if (!host::on_kernel_thread()) {
        emit(s, n);
        return;
    }
    g_stage.append(s, n);
    if (g_stage.size() >= STAGEMAX)
        host::out_flush();
}

// The plain text of a teletype run, a carriage return before a line feed
// dropped (also across runs) and bells left out, staged a stretch at a time.
void headless_text(const char *s, std::size_t n) {
    if (!headless() && !opts().capture)
        return;
    std::size_t i = 0;
    while (i < n) {
        if (g_pendingcr) {
            g_pendingcr = false;
            if (s[i] != '\n')
                stage("\r", 1);
        }
        std::size_t j = i;
        while (j < n && s[j] != '\r' && s[j] != 7)
            j++;
        if (j > i)
            stage(s + i, j - i);
        if (j < n && s[j] == '\r')
            g_pendingcr = true;
        i = j + 1;
    }
}

void writer_loop() {
    std::unique_lock<std::mutex> g(g_outlock);
    for (;;) {
        g_outcv.wait(g, [] { return !g_out.empty(); });
        std::string chunk;
        chunk.swap(g_out);
        g_writing = true;
        g.unlock();
        std::size_t done = 0;
        while (done < chunk.size()) {
            ssize_t w = ::write(1, chunk.data() + done, chunk.size() - done);
            if (w <= 0)
                break;   // the reader went away: drop what cannot be written
            done += static_cast<std::size_t>(w);
        }
        g.lock();
        g_writing = false;
        g_outcv.notify_all();
    }
}

}  // namespace

cell *screen() { return g_cells; }

void tty_write(int ch) {
    char c = static_cast<char>(ch);
    tty_write_run(&c, 1);
}

// A run of teletype bytes: the cells change under one hold of the lock, the
// text is staged once and the terminal poked once.
void tty_write_run(const char *s, int n) {
    if (n <= 0)
        return;
    host::masked m;
    std::unique_lock<std::mutex> g(g_celllock);
    g_placed = false;
    int row = g_row, col = g_col;   // kept apart from the cells, which alias everything
    auto linefeed = [&row] {
        if (++row >= ROWS) {
            row = ROWS - 1;
            scroll_screen();
        }
    };
    for (int i = 0; i < n; i++) {
        int ch = static_cast<unsigned char>(s[i]);
        switch (ch) {
        case 7:
            g_bells++;
            break;
        case 8:
            if (col > 0)
                col--;
            break;
        case '\r':
            col = 0;
            break;
        case '\n':
            linefeed();
            break;
        default:
            g_cells[row * COLS + col] = {static_cast<std::uint8_t>(ch), 7};
            if (++col >= COLS) {
                col = 0;
                linefeed();
            }
        }
    }
    g_row = row;
    g_col = col;
    g.unlock();
    headless_text(s, static_cast<std::size_t>(n));
    notify();
}

void set_cursor(int row, int col) {
    if (row < 0 || row >= ROWS || col < 0 || col >= COLS)
        return;
    host::masked m;
    {
        std::lock_guard<std::mutex> g(g_celllock);
        if (g_row == row && g_col == col)
            return;
        g_row = row;
        g_col = col;
        g_placed = true;
    }
    notify();
}

bool cursor_placed() { return g_placed; }

void get_cursor(int &row, int &col) {
    row = g_row;
    col = g_col;
}

void write_char(int ch) {
    host::masked m;
    {
        std::lock_guard<std::mutex> g(g_celllock);
        g_cells[g_row * COLS + g_col].ch = static_cast<std::uint8_t>(ch);
    }
    notify();
}

void put_char(int row, int col, int ch) {
    if (row < 0 || row >= ROWS || col < 0 || col >= COLS)
        return;
    host::masked m;
    {
        std::lock_guard<std::mutex> g(g_celllock);
        g_placed = g_placed || g_row != row || g_col != col;
        g_row = row;
        g_col = col;
        g_cells[row * COLS + col].ch = static_cast<std::uint8_t>(ch);
    }
    notify();
}

void scroll_up(int top, int left, int bottom, int right, int lines, int attr) {
    host::masked m;
    std::unique_lock<std::mutex> g(g_celllock);
    if (top < 0) top = 0;
    if (left < 0) left = 0;
    if (bottom >= ROWS) bottom = ROWS - 1;
    if (right >= COLS) right = COLS - 1;
    if (top > bottom || left > right)
        return;
    int height = bottom - top + 1;
    if (lines <= 0 || lines >= height) {
        clear_cells(top, left, bottom, right, attr);
    } else {
        for (int r = top; r + lines <= bottom; r++)
            std::memmove(&g_cells[r * COLS + left], &g_cells[(r + lines) * COLS + left],
                         sizeof(cell) * (right - left + 1));
        clear_cells(bottom - lines + 1, left, bottom, right, attr);
    }
    g.unlock();
    notify();
}

void screen_changed() {
    host::masked m;
    notify();
}

std::string take_output() {
    host::masked m;
    host::out_flush();
    std::lock_guard<std::mutex> g(g_outlock);
    std::string s;
    s.swap(g_captured);
    return s;
}

void drain_output() {
    host::out_flush();
    std::unique_lock<std::mutex> g(g_outlock);
    if (!g_writer)
        return;
    g_outcv.wait_for(g, std::chrono::seconds(5), [] { return g_out.empty() && !g_writing; });
}

namespace host {

void screen_snapshot(cell *cells, int &row, int &col, unsigned &bells) {
    std::lock_guard<std::mutex> g(g_celllock);
    std::memcpy(cells, g_cells, sizeof g_cells);
    row = g_row;
    col = g_col;
    bells = g_bells;
    g_bells = 0;
}

void screen_notify_fd(int fd) {
    g_unseen.store(false);
    g_notifyfd.store(fd);
}

void screen_seen() { g_unseen.store(false); }

void out_bytes(const char *s, std::size_t n) { stage(s, n); }

void out_flush() {
    if (g_stage.empty() || !on_kernel_thread())
        return;
    host::masked m;
    emit(g_stage.data(), g_stage.size());
    g_stage.clear();
}

void start_output() {
    clear_cells(0, 0, ROWS - 1, COLS - 1, 7);
    if (!opts().headless && !opts().capture && !terminal_start())
        std::exit(2);
    if (opts().capture || g_writer)
        return;
    g_writer = true;
    spawn([] { writer_loop(); });
}


void screen_dump(const char *path) {
    FILE *f = std::fopen(path, "w");
    if (!f)
        return;
    for (int r = 0; r < ROWS; r++) {
        char line[COLS + 1];
        int end = 0;
        for (int c = 0; c < COLS; c++) {
            std::uint8_t ch = g_cells[r * COLS + c].ch;
            line[c] = (ch >= 32 && ch < 127) ? static_cast<char>(ch) : ' ';
            if (line[c] != ' ')
                end = c + 1;
        }
        line[end] = 0;
        std::fprintf(f, "%s\n", line);
    }
    std::fclose(f);
}

}  // namespace host
}  // namespace pc
