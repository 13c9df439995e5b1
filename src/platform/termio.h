// termio.h - what the screen, the keyboard and the terminal share among
// themselves.  Not for use outside src/platform/.
#pragma once

#include <cstddef>

#include "platform/pc.h"

namespace pc::host {

// The screen (screen.cpp).  A consistent copy of the cells and the cursor,
// and the bells rung since the last copy; safe from any thread.
void screen_snapshot(cell *cells, int &row, int &col, unsigned &bells);
// Each change of the screen writes one byte to fd, unless a change is
// already waiting to be seen; screen_seen() re-arms it.  -1 turns it off.
void screen_notify_fd(int fd);
void screen_seen();

// The keyboard (keyboard.cpp), for the terminal thread.
void kbd_push(const int *keys, std::size_t n);   // into the buffer, then the interrupt
void kbd_break();                                // Ctrl-Break (once per run)
void kbd_end();                                  // the terminal went away

// The terminal (terminal.cpp).  False, with a message on standard error,
// when the terminal cannot be used.
bool terminal_start();

}  // namespace pc::host
